#include "interfaces/http/modules/monitoring/dto.hpp"

namespace velkora::http::monitoring {

namespace {

Json optional_time(const std::optional<shared::UtcTime>& t) {
    return t ? Json(shared::format_rfc3339(*t)) : Json(nullptr);
}

}  // namespace

void to_json(Json& j, const HeartbeatStatusDto& dto) {
    const auto& s = dto.status;
    j = Json::object();
    j["charge_point_id"] = s.charge_point_id;
    j["last_heartbeat"] = optional_time(s.last_heartbeat);
    j["last_seen"] = optional_time(s.last_seen);
    j["is_connected"] = s.is_connected;
    j["status"] = std::string(domain::to_string(s.status));
    j["seconds_since_heartbeat"] = s.seconds_since_heartbeat ? Json(*s.seconds_since_heartbeat) : Json(nullptr);
}

void to_json(Json& j, const ConnectionStatsDto& stats) {
    j = Json::object();
    j["total"] = stats.total;
    j["online"] = stats.online;
    j["offline"] = stats.offline;
    j["stale"] = stats.stale;
}

}  // namespace velkora::http::monitoring
