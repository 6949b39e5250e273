#pragma once
// The liveness views: one heartbeat record per stored station and the connection summary.
#include "application/charging/services/heartbeat_monitor.hpp"
#include "interfaces/http/common/api_response.hpp"

#include <cstdint>

namespace velkora::http::monitoring {

// Every member always written, absent values as null; times with "+00:00".
struct HeartbeatStatusDto {
    app::HeartbeatStatus status;
    static HeartbeatStatusDto of(app::HeartbeatStatus status) { return {std::move(status)}; }
};
void to_json(Json& j, const HeartbeatStatusDto& dto);

struct ConnectionStatsDto {
    std::uint64_t total = 0;
    std::uint64_t online = 0;
    std::uint64_t offline = 0;
    std::uint64_t stale = 0;  // no heartbeat, or one older than the monitor's timeout
};
void to_json(Json& j, const ConnectionStatsDto& stats);

}  // namespace velkora::http::monitoring
