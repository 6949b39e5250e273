/*
 * Translates between OcppVersion and its texts through one constant table. The accessors read a
 * column of the row that text_of finds and the two parsers search a column through find_by, so
 * both directions share the same strings.
 */
#include "domain/charge_point/ocpp_version.hpp"

#include <array>

namespace velkora::domain {
namespace {

struct VersionText {
    OcppVersion version;
    std::string_view stored;
    std::string_view number;
    std::string_view display;
    std::string_view subprotocol;
};

constexpr std::array kVersions{
    VersionText{OcppVersion::V16, "V16", "1.6", "OCPP 1.6", "ocpp1.6"},
    VersionText{OcppVersion::V201, "V201", "2.0.1", "OCPP 2.0.1", "ocpp2.0.1"},
    VersionText{OcppVersion::V21, "V21", "2.1", "OCPP 2.1", "ocpp2.1"},
};

// A value without a row gets the first row, so V16's texts come back instead of a failure.
const VersionText& text_of(OcppVersion v) noexcept {
    for (const auto& t : kVersions) {
        if (t.version == v) return t;
    }
    return kVersions.front();
}

// Member picks the column at compile time. The match is exact and case-sensitive: "ocpp2.0.1"
// gives V201, "OCPP2.0.1" gives nullopt.
template <auto Member>
std::optional<OcppVersion> find_by(std::string_view text) noexcept {
    for (const auto& t : kVersions) {
        if (t.*Member == text) return t.version;
    }
    return std::nullopt;
}

}  // namespace

std::string_view to_string(OcppVersion v) noexcept { return text_of(v).stored; }
std::string_view version_number(OcppVersion v) noexcept { return text_of(v).number; }
std::string_view display_name(OcppVersion v) noexcept { return text_of(v).display; }
std::string_view subprotocol(OcppVersion v) noexcept { return text_of(v).subprotocol; }

std::optional<OcppVersion> parse_ocpp_version(std::string_view stored_name) noexcept {
    return find_by<&VersionText::stored>(stored_name);
}
std::optional<OcppVersion> ocpp_version_from_subprotocol(std::string_view protocol) noexcept {
    return find_by<&VersionText::subprotocol>(protocol);
}

}  // namespace velkora::domain
