/*
 * Names the supported OCPP versions, converts them to and from text and lets fmt print them
 * directly.
 */
#pragma once
#include <fmt/format.h>

#include <optional>
#include <string_view>

namespace velkora::domain {

// A new enumerator also needs a row in kVersions: without one it gets V16's texts and neither
// parser returns it.
enum class OcppVersion { V16, V201, V21 };

// Stored name: "V16", "V201", "V21".
std::string_view to_string(OcppVersion v) noexcept;
std::optional<OcppVersion> parse_ocpp_version(std::string_view stored_name) noexcept;

// "1.6", "2.0.1", "2.1".
std::string_view version_number(OcppVersion v) noexcept;
// "OCPP 1.6", "OCPP 2.0.1", "OCPP 2.1" (also what fmt's "{}" writes).
std::string_view display_name(OcppVersion v) noexcept;
// WebSocket subprotocol: "ocpp1.6", "ocpp2.0.1", "ocpp2.1".
std::string_view subprotocol(OcppVersion v) noexcept;
std::optional<OcppVersion> ocpp_version_from_subprotocol(std::string_view protocol) noexcept;

}  // namespace velkora::domain

// The format spec is parsed by the inherited string_view formatter, so width and alignment work:
// "{:>10}" puts two spaces before "OCPP 1.6".
template <>
struct fmt::formatter<velkora::domain::OcppVersion> : fmt::formatter<std::string_view> {
    template <typename Ctx>
    auto format(velkora::domain::OcppVersion v, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(velkora::domain::display_name(v), ctx);
    }
};
