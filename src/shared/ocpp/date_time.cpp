/*
 * Pairs an instant with its text: built from an instant, the text is formatted from it; parsed
 * from text, the instant is derived and the spelling kept.
 */
#include "shared/ocpp/date_time.hpp"

namespace velkora::shared::ocpp {

DateTime DateTime::z(UtcTime instant) { return DateTime(instant, format_rfc3339_z(instant)); }

DateTime DateTime::millis(UtcTime instant) { return DateTime(instant, format_rfc3339_millis(instant)); }

std::expected<DateTime, std::string> DateTime::parse(std::string text) {
    auto instant = parse_rfc3339(text);
    if (!instant) return std::unexpected(std::move(instant.error()));
    return DateTime(*instant, std::move(text));
}

}  // namespace velkora::shared::ocpp
