#pragma once
// Stand-in until the domain model lands; same interface.
#include <fmt/format.h>

#include <optional>
#include <string_view>

namespace velkora::domain {

enum class OcppVersion { V16, V201, V21 };

inline std::string_view version_number(OcppVersion v) noexcept {
    switch (v) {
        case OcppVersion::V16: return "1.6";
        case OcppVersion::V201: return "2.0.1";
        case OcppVersion::V21: return "2.1";
    }
    return "1.6";
}
inline std::string_view display_name(OcppVersion v) noexcept {
    switch (v) {
        case OcppVersion::V16: return "OCPP 1.6";
        case OcppVersion::V201: return "OCPP 2.0.1";
        case OcppVersion::V21: return "OCPP 2.1";
    }
    return "OCPP 1.6";
}
inline std::string_view subprotocol(OcppVersion v) noexcept {
    switch (v) {
        case OcppVersion::V16: return "ocpp1.6";
        case OcppVersion::V201: return "ocpp2.0.1";
        case OcppVersion::V21: return "ocpp2.1";
    }
    return "ocpp1.6";
}

}  // namespace velkora::domain

template <>
struct fmt::formatter<velkora::domain::OcppVersion> : fmt::formatter<std::string_view> {
    template <typename Ctx>
    auto format(velkora::domain::OcppVersion v, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(velkora::domain::display_name(v), ctx);
    }
};
