#pragma once
// The OCPP message handling of one station connection: one inbound frame, read once by the
// connection, to the answer text, if any. Each OCPP version's handler implements it.
#include "shared/ocpp/frame.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velkora::app {

class OcppMessageHandler {
public:
    virtual ~OcppMessageHandler() = default;
    // Called by the connection's reader only, one frame at a time; `frame` (and the text it views)
    // stays valid until the returned awaitable completes.
    virtual boost::asio::awaitable<std::optional<std::string>> handle_frame(const shared::InboundFrame& frame) = 0;

    // Reads `text` as a frame first (for callers that hold only the text).
    boost::asio::awaitable<std::optional<std::string>> handle(std::string_view text);
};

// Builds the message handler of a new connection of one version from the server start's shared
// services.
using MessageHandlerMaker = std::function<std::shared_ptr<OcppMessageHandler>(const std::string& charge_point_id)>;

}  // namespace velkora::app
