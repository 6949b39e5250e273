#pragma once
// The liveness views: one heartbeat record per stored station and the connection summary.
#include "application/charging/services/heartbeat_monitor.hpp"
#include "interfaces/http/common/api_response.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkora::http::openapi {
struct Component;
}

namespace velkora::http::monitoring {

// Every member always written, absent values as null; times with "+00:00".
struct HeartbeatStatusDto {
    std::string charge_point_id;
    std::optional<std::string> last_heartbeat;
    std::optional<std::string> last_seen;
    bool is_connected = false;
    std::string status;
    std::optional<std::int64_t> seconds_since_heartbeat;

    static HeartbeatStatusDto of(app::HeartbeatStatus status);
};
void to_json(Json& j, const HeartbeatStatusDto& dto);

struct ConnectionStatsDto {
    std::uint64_t total = 0;
    std::uint64_t online = 0;
    std::uint64_t offline = 0;
    std::uint64_t stale = 0;  // no heartbeat, or one older than the monitor's timeout
};
void to_json(Json& j, const ConnectionStatsDto& stats);

// The records above that the API documents, each named and described by its field table.
std::vector<openapi::Component> documented_records();

}  // namespace velkora::http::monitoring
