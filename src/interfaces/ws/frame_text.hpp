#pragma once
// Helpers for logging inbound and outbound frames.
#include <optional>
#include <string>
#include <string_view>

namespace velkora::shared {
struct InboundFrame;
}

namespace velkora::ws {

// The OCPP message id of a frame (element 1 when it is a JSON string), for log lines.
std::optional<std::string> extract_ocpp_unique_id(std::string_view text);

// The frame with secrets masked, or none when INFO lines of the "ws" target are not written.
std::optional<std::string> frame_for_log(std::string_view text);
std::optional<std::string> frame_for_log(const shared::InboundFrame& frame);

}  // namespace velkora::ws
