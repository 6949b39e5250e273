/*
 * Keeps stored station statuses in step with live sessions and heartbeat age, and answers queries
 * about both. start spawns run, which gives heartbeat_pass to the periodic loop; a pass calls
 * check_heartbeats, which reads the stations, derives a status for each and writes those that
 * differ. The query methods take the same stored rows, or have the store count them, and write
 * nothing. No results are kept between passes, so a pass depends on the store, the session
 * registry and the clock alone.
 */
#include "application/charging/services/heartbeat_monitor.hpp"

#include "application/charging/services/periodic_task.hpp"
#include "application/charging/session/registry.hpp"
#include "domain/storage/store.hpp"
#include "domain/storage/charge_points.hpp"
#include "shared/logging/log.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace velkora::app {

namespace asio = boost::asio;
using domain::ChargePointStatus;
namespace cps = domain::storage::charge_points;

namespace {
const log::Logger kHeartbeatLog("heartbeat");

// The cast cuts toward zero, so 600.9 seconds become 600. A heartbeat later than the clock gives
// zero or a negative age, which does not exceed a positive threshold.
std::int64_t whole_seconds(shared::UtcTime from, shared::UtcTime to) {
    return std::chrono::duration_cast<std::chrono::seconds>(to - from).count();
}
}  // namespace

namespace {
// The shared pointers keep the pass's inputs alive for the whole pass.
asio::awaitable<void> heartbeat_pass(std::shared_ptr<domain::storage::Store> repositories,
                                     std::shared_ptr<SessionRegistry> registry, std::chrono::seconds threshold) {
    auto pass = co_await check_heartbeats(*repositories, *registry, threshold);
    // A failed pass is logged and goes no further, so its error result does not reach the periodic
    // loop.
    if (!pass) kHeartbeatLog.with(log::Level::warn, "Heartbeat check error", {{"error", pass.error().display()}});
}
}  // namespace

// The missing heartbeat is handled first because the age below needs a value. Age is then tested
// before the connection, so a stale heartbeat outweighs a live session.
ChargePointStatus derive_heartbeat_status(bool connected, std::optional<shared::UtcTime> last_heartbeat,
                                          shared::UtcTime now, std::chrono::seconds unavailable_threshold) {
    if (!last_heartbeat) return connected ? ChargePointStatus::Online : ChargePointStatus::Unknown;
    // The limit itself still passes: with a threshold of 600, an age of 600 gives Online or
    // Offline and 601 gives Unavailable.
    if (whole_seconds(*last_heartbeat, now) > unavailable_threshold.count()) return ChargePointStatus::Unavailable;
    return connected ? ChargePointStatus::Online : ChargePointStatus::Offline;
}

domain::AsyncResult<void> check_heartbeats(domain::storage::Store& repositories, const SessionRegistry& registry,
                                           std::chrono::seconds unavailable_threshold) {
    auto stations = co_await repositories.run<cps::FindHeartbeats>();
    // Without the list nothing is written. This is the one failure the caller gets back.
    if (!stations) co_return std::unexpected(std::move(stations.error()));
    // One instant serves the whole pass, so all stations are measured against the same time even
    // though the updates below suspend it.
    const auto now = shared::utc_now();
    kHeartbeatLog.with(log::Level::debug, "Checking heartbeats", {{"count", stations->size()}});
    for (const auto& station : *stations) {
        // Asked at the station's turn, not collected up front, so a session change during earlier
        // updates is still seen.
        const bool connected = registry.is_connected(station.id);
        const auto status = derive_heartbeat_status(connected, station.last_heartbeat, now, unavailable_threshold);
        // An unchanged status costs neither a log entry nor a write.
        if (status == station.status) continue;
        kHeartbeatLog.with(log::Level::info, "💓 Status changed",
                           {{"charge_point_id", station.id},
                            {"current_status", domain::to_string(station.status)},
                            {"new_status", domain::to_string(status)},
                            {"is_connected", connected}});
        auto written = co_await repositories.run<cps::UpdateStatus>(station.id, status);
        // A failed write does not stop the remaining stations. The stored status still differs
        // afterwards, so the next pass compares it again and retries if the difference persists.
        if (!written) {
            kHeartbeatLog.with(log::Level::warn, "Failed to update status",
                               {{"charge_point_id", station.id}, {"error", written.error().display()}});
        }
    }
    co_return shared::Result<void>{};
}

HeartbeatMonitor::HeartbeatMonitor(std::shared_ptr<domain::storage::Store> repositories,
                                   std::shared_ptr<SessionRegistry> registry)
    : HeartbeatMonitor(std::move(repositories), std::move(registry), Settings{}) {}

HeartbeatMonitor::HeartbeatMonitor(std::shared_ptr<domain::storage::Store> repositories,
                                   std::shared_ptr<SessionRegistry> registry, Settings settings)
    : repositories_(std::move(repositories)), registry_(std::move(registry)), settings_(settings) {}

// An asio awaitable starts suspended, so run copies the members when the executor first resumes
// it. The monitor must exist until then.
void HeartbeatMonitor::start(asio::any_io_executor executor, shared::ShutdownSignal shutdown) const {
    asio::co_spawn(std::move(executor), run(std::move(shutdown)), asio::detached);
}

asio::awaitable<void> HeartbeatMonitor::run(shared::ShutdownSignal shutdown) const {
    // The task keeps its own references, so it may outlive the monitor object.
    auto repositories = repositories_;
    auto registry = registry_;
    // Held in a local so that the lambda's [=] copies the value; naming settings_ inside it would
    // capture the monitor's pointer instead.
    const auto threshold = settings_.unavailable_threshold;
    // The interval is logged in whole seconds, so 1500 ms shows as 1 while the loop gets the full
    // value. The offline threshold is logged here but plays no part in the pass, which uses the
    // unavailable threshold.
    kHeartbeatLog.with(
        log::Level::info, "💓 Heartbeat monitor started",
        {{"check_interval", std::chrono::duration_cast<std::chrono::seconds>(settings_.check_interval).count()},
         {"offline_threshold", settings_.offline_threshold.count()}});
    // Named, not a temporary: g++ 12 destroys temporaries passed to a coroutine twice.
    std::function<asio::awaitable<void>()> pass = [=] { return heartbeat_pass(repositories, registry, threshold); };
    // The task stays in this call while the loop runs; the closing messages follow once it has
    // returned.
    co_await run_periodic(settings_.check_interval, shutdown, std::move(pass));
    kHeartbeatLog.with(log::Level::info, "💓 Heartbeat monitor shutting down", {});
    kHeartbeatLog.with(log::Level::info, "💓 Heartbeat monitor stopped", {});
}

domain::AsyncResult<std::vector<HeartbeatStatus>> HeartbeatMonitor::get_all_statuses() const {
    auto stations = co_await repositories_->run<cps::FindHeartbeats>();
    if (!stations) co_return std::unexpected(std::move(stations.error()));
    co_return statuses_of(*stations);
}

// Each call reads its page and the clock anew, so two pages can show sessions and ages from
// different moments.
domain::AsyncResult<std::vector<HeartbeatStatus>> HeartbeatMonitor::get_statuses(std::uint64_t offset,
                                                                                  std::uint64_t limit) const {
    std::optional<domain::StationPage> page = domain::StationPage{.offset = offset, .limit = limit};
    auto stations = co_await repositories_->run<cps::FindHeartbeats>(std::move(page));
    if (!stations) co_return std::unexpected(std::move(stations.error()));
    co_return statuses_of(*stations);
}

// Gives one entry per row in the order received, with all ages taken against one instant.
std::vector<HeartbeatStatus> HeartbeatMonitor::statuses_of(const std::vector<domain::StationHeartbeat>& stations) const {
    const auto now = shared::utc_now();
    std::vector<HeartbeatStatus> out;
    out.reserve(stations.size());
    for (const auto& station : stations) {
        // The connection is live but the status is the stored one, so they can disagree until a
        // pass updates it: a station that has just connected may still show Offline. The age stays
        // empty without a heartbeat.
        out.push_back(HeartbeatStatus{
            .charge_point_id = station.id,
            .last_heartbeat = station.last_heartbeat,
            .last_seen = station.last_heartbeat,
            .is_connected = registry_->is_connected(station.id),
            .status = station.status,
            .seconds_since_heartbeat =
                station.last_heartbeat ? std::optional(whole_seconds(*station.last_heartbeat, now)) : std::nullopt});
    }
    return out;
}

// The registry supplies the live ids and the store does the counting. Staleness uses the offline
// threshold, not the one that changes statuses: with the defaults, a heartbeat 200 seconds old is
// past 180 here but does not make the station Unavailable, which takes more than 600.
domain::AsyncResult<domain::StationCounts> HeartbeatMonitor::connection_counts() const {
    co_return co_await repositories_->run<cps::CountStations>(registry_->connected_ids(), shared::utc_now(),
                                                              settings_.offline_threshold);
}

}  // namespace velkora::app
