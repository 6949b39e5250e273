/*
 * Turns heartbeat records and connection counts into the JSON of the monitoring views. Each record
 * has one field table, a describe overload, which stands behind both its to_json and its
 * documented component, so a field is added or renamed in one place. HeartbeatStatusDto::of
 * converts the application's record first; to_json then writes the result.
 */
#include "interfaces/http/modules/monitoring/dto.hpp"

#include "interfaces/http/common/dto_table.hpp"

namespace velkora::http::monitoring {

namespace {

// An absent time stays absent, so the field comes out as null and not as some default time.
std::optional<std::string> optional_time(const std::optional<shared::UtcTime>& t) {
    if (!t) return std::nullopt;
    return shared::format_rfc3339(*t);
}

}  // namespace

// The two times are ready-made RFC 3339 text, hence no "date-time" format.
constexpr auto describe(dto::Of<HeartbeatStatusDto>) {
    using R = HeartbeatStatusDto;
    // The nullable entries are the std::optional members; a member that changes between plain and
    // optional needs its entry changed too.
    return dto::record("HeartbeatStatusDto", "", dto::required("charge_point_id", &R::charge_point_id, dto::kString),
                       dto::nullable("last_heartbeat", &R::last_heartbeat, dto::kString),
                       dto::nullable("last_seen", &R::last_seen, dto::kString),
                       dto::required("is_connected", &R::is_connected, dto::kBoolean),
                       dto::required("status", &R::status, dto::kString),
                       dto::nullable("seconds_since_heartbeat", &R::seconds_since_heartbeat, dto::kInt64));
}

constexpr auto describe(dto::Of<ConnectionStatsDto>) {
    using R = ConnectionStatsDto;
    return dto::record("ConnectionStatsDto", "", dto::required("total", &R::total, dto::kCount),
                       dto::required("online", &R::online, dto::kCount),
                       dto::required("offline", &R::offline, dto::kCount),
                       dto::required("stale", &R::stale, dto::kCount));
}

// Takes the record by value so that a caller can move it in and the id is passed on without a
// copy. The seconds are taken over as the monitor computed them, not derived again from
// last_heartbeat.
HeartbeatStatusDto HeartbeatStatusDto::of(app::HeartbeatStatus s) {
    return HeartbeatStatusDto{
        .charge_point_id = std::move(s.charge_point_id),
        .last_heartbeat = optional_time(s.last_heartbeat),
        .last_seen = optional_time(s.last_seen),
        .is_connected = s.is_connected,
        .status = std::string(domain::to_string(s.status)),
        .seconds_since_heartbeat = s.seconds_since_heartbeat,
    };
}

void to_json(Json& j, const HeartbeatStatusDto& record) { dto::write(j, record); }
void to_json(Json& j, const ConnectionStatsDto& stats) { dto::write(j, stats); }

// The route docs refer to these records by the name in their tables, so a renamed table needs the
// same name there.
std::vector<openapi::Component> documented_records() {
    return {dto::component<HeartbeatStatusDto>(), dto::component<ConnectionStatsDto>()};
}

}  // namespace velkora::http::monitoring
