#pragma once
// Keeps each stored station's status in line with its live session and heartbeat age: one pass
// at start, then one per check interval until the shutdown signal.
#include "domain/charge_point/charge_point.hpp"
#include "domain/repositories/async_result.hpp"
#include "domain/storage/charge_points.hpp"
#include "shared/shutdown/shutdown.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velkora::domain::storage {
class Store;
}

namespace velkora::app {

class SessionRegistry;

struct HeartbeatStatus {
    std::string charge_point_id;
    std::optional<shared::UtcTime> last_heartbeat;
    std::optional<shared::UtcTime> last_seen;  // the same as last_heartbeat
    bool is_connected = false;
    domain::ChargePointStatus status = domain::ChargePointStatus::Unknown;  // as stored
    std::optional<std::int64_t> seconds_since_heartbeat;

    bool operator==(const HeartbeatStatus&) const = default;
};

// Connected: Online unless the heartbeat is older than the threshold (Unavailable); not
// connected: Unknown without a heartbeat, else Offline or, past the threshold, Unavailable.
domain::ChargePointStatus derive_heartbeat_status(bool connected, std::optional<shared::UtcTime> last_heartbeat,
                                                  shared::UtcTime now, std::chrono::seconds unavailable_threshold);

// One pass over all stations: writes each status that differs from the derived one.
domain::AsyncResult<void> check_heartbeats(domain::storage::Store& repositories, const SessionRegistry& registry,
                                           std::chrono::seconds unavailable_threshold);

class HeartbeatMonitor {
public:
    struct Settings {
        std::chrono::milliseconds check_interval = std::chrono::seconds(60);
        std::chrono::seconds offline_threshold{180};  // staleness shown by the monitoring statistics
        std::chrono::seconds unavailable_threshold{600};
    };

    HeartbeatMonitor(std::shared_ptr<domain::storage::Store> repositories,
                     std::shared_ptr<SessionRegistry> registry);
    HeartbeatMonitor(std::shared_ptr<domain::storage::Store> repositories,
                     std::shared_ptr<SessionRegistry> registry, Settings settings);

    const Settings& settings() const { return settings_; }

    // Spawns run() on the executor, detached.
    void start(boost::asio::any_io_executor executor, shared::ShutdownSignal shutdown) const;
    // The monitor task itself, for callers that want to await its end.
    boost::asio::awaitable<void> run(shared::ShutdownSignal shutdown) const;

    // The stored view of every station, in repository order; writes nothing.
    domain::AsyncResult<std::vector<HeartbeatStatus>> get_all_statuses() const;
    // The statuses of get_all_statuses from the `offset`-th on, at most `limit`: one page is read.
    domain::AsyncResult<std::vector<HeartbeatStatus>> get_statuses(std::uint64_t offset, std::uint64_t limit) const;
    // The stored stations counted now by the store: with a live session, and stale past offline_threshold.
    domain::AsyncResult<domain::StationCounts> connection_counts() const;

private:
    std::vector<HeartbeatStatus> statuses_of(const std::vector<domain::StationHeartbeat>& stations) const;

    std::shared_ptr<domain::storage::Store> repositories_;
    std::shared_ptr<SessionRegistry> registry_;
    Settings settings_;
};

}  // namespace velkora::app
