/*
 * Supplies default station operations built on find_all, find_by_id and update, which a concrete
 * store provides. Reads load the full station list and then count, reduce or cut it in memory.
 * Writes load one station, change the copy and hand the whole record to update, so the read and
 * the write are two separate store calls. A store error at either call ends the coroutine and is
 * passed on unchanged.
 */
#include "domain/repositories/charge_point_repository.hpp"

#include <algorithm>
#include <iterator>
#include <unordered_set>

namespace velkora::domain {

// With a threshold of 60 s, a heartbeat 60.9 s old truncates to 60 and is still fresh; at 61 s it
// is stale. A heartbeat later than `now` gives a negative age, which no threshold of zero or more
// counts as stale.
bool is_stale(const std::optional<shared::UtcTime>& last_heartbeat, shared::UtcTime now,
              std::chrono::seconds stale_after) {
    if (!last_heartbeat) return true;
    return std::chrono::duration_cast<std::chrono::seconds>(now - *last_heartbeat) > stale_after;
}

// Stores that have no narrower statements fall back to the whole record.
AsyncResult<StationCounts> ChargePointRepository::count_stations(std::vector<std::string> connected_ids,
                                                                 shared::UtcTime now, std::chrono::seconds stale_after) {
    auto all = co_await find_all();
    if (!all) co_return std::unexpected(std::move(all.error()));
    // The set makes each lookup cheap and drops repeated ids; counting runs over stored stations,
    // so a station adds at most one to each figure.
    const std::unordered_set<std::string> connected(connected_ids.begin(), connected_ids.end());
    StationCounts counts;
    counts.total = all->size();
    for (const auto& cp : *all) {
        // Staleness is counted before the connection check, so stations without a live session are
        // included and a connected one can be stale too.
        if (is_stale(cp.last_heartbeat, now, stale_after)) ++counts.stale;
        if (!connected.contains(cp.id)) continue;
        ++counts.connected;
        // Reached for connected stations only, and any_of adds one per station however many of its
        // connectors are charging.
        if (std::ranges::any_of(cp.connectors, [](const auto& c) { return c.status == ConnectorStatus::Charging; }))
            ++counts.charging;
    }
    co_return counts;
}

namespace {

// Moves the chosen range out of `all`, whose elements there are left moved-from, so the caller
// must be done with them.
template <class T>
std::vector<T> slice(std::vector<T>& all, std::uint64_t offset, std::uint64_t limit) {
    // Both bounds are clamped to the size. With 5 elements, offset 2 and limit 10 give the range 2
    // to 5, and offset 9 gives 5 to 5, an empty page.
    const auto from = std::min<std::uint64_t>(offset, all.size());
    // Limiting by what remains, instead of adding offset and limit first, keeps a huge limit from
    // wrapping around.
    const auto to = from + std::min<std::uint64_t>(limit, all.size() - from);
    return {std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(from)),
            std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(to))};
}

}  // namespace

AsyncResult<std::vector<ChargePoint>> ChargePointRepository::find_page(std::uint64_t offset, std::uint64_t limit) {
    auto all = co_await find_all();
    if (!all) co_return std::unexpected(std::move(all.error()));
    co_return slice(*all, offset, limit);
}

AsyncResult<std::vector<StationHeartbeat>> ChargePointRepository::find_all_heartbeats() {
    auto all = co_await find_all();
    if (!all) co_return std::unexpected(std::move(all.error()));
    std::vector<StationHeartbeat> out;
    out.reserve(all->size());
    // The id is moved because the full records are dropped when the coroutine ends.
    for (auto& cp : *all) out.push_back({std::move(cp.id), cp.last_heartbeat, cp.status});
    co_return out;
}

// Pages over the reduced list, so offsets match the order of find_all_heartbeats, but each page
// still loads every station.
AsyncResult<std::vector<StationHeartbeat>> ChargePointRepository::find_heartbeats(std::uint64_t offset,
                                                                                std::uint64_t limit) {
    auto all = co_await find_all_heartbeats();
    if (!all) co_return std::unexpected(std::move(all.error()));
    co_return slice(*all, offset, limit);
}

// An unknown station is an ordinary false, not an error; true is returned only once update has
// succeeded.
AsyncResult<bool> ChargePointRepository::record_heartbeat(std::string id) {
    auto found = co_await find_by_id(std::move(id));
    if (!found) co_return std::unexpected(std::move(found.error()));
    if (!*found) co_return false;
    auto station = std::move(**found);
    station.last_heartbeat = shared::utc_now();
    station.status = ChargePointStatus::Online;
    auto written = co_await update(std::move(station));
    if (!written) co_return std::unexpected(std::move(written.error()));
    co_return true;
}

// Both refusals return before update is called, so nothing is written for them.
AsyncResult<ConnectorStatusWrite> ChargePointRepository::set_connector_status(std::string charge_point_id,
                                                                             std::int32_t connector_id,
                                                                             ConnectorStatus status,
                                                                             std::size_t max_connectors) {
    auto found = co_await find_by_id(std::move(charge_point_id));
    if (!found) co_return std::unexpected(std::move(found.error()));
    if (!*found) co_return ConnectorStatusWrite::unknown_station;
    auto station = std::move(**found);
    // The cap applies to new connectors only. With a cap of 2 and connectors 1 and 2 stored, a
    // status for 2 is accepted and one for 3 is over_limit.
    if (!station.find_connector(connector_id) && station.connectors.size() >= max_connectors)
        co_return ConnectorStatusWrite::over_limit;
    station.update_connector_status(connector_id, status);
    auto written = co_await update(std::move(station));
    if (!written) co_return std::unexpected(std::move(written.error()));
    co_return ConnectorStatusWrite::stored;
}

AsyncResult<ConnectorAddOutcome> ChargePointRepository::add_connector(std::string charge_point_id,
                                                                      std::int32_t connector_id) {
    // The id is passed as a copy, and the station it names is then held in `found` until update
    // takes it over.
    auto found = co_await find_by_id(charge_point_id);
    if (!found) co_return std::unexpected(std::move(found.error()));
    if (!*found) co_return ConnectorAddOutcome::no_station;
    if (!(*found)->add_connector(connector_id)) co_return ConnectorAddOutcome::exists;
    if (auto updated = co_await update(std::move(**found)); !updated) co_return std::unexpected(std::move(updated.error()));
    co_return ConnectorAddOutcome::added;
}

AsyncResult<ConnectorRemoveOutcome> ChargePointRepository::remove_connector(std::string charge_point_id,
                                                                            std::int32_t connector_id) {
    auto found = co_await find_by_id(charge_point_id);
    if (!found) co_return std::unexpected(std::move(found.error()));
    if (!*found) co_return ConnectorRemoveOutcome::no_station;
    auto& cp = **found;
    const auto* connector = cp.find_connector(connector_id);
    if (!connector) co_return ConnectorRemoveOutcome::no_connector;
    // Checked on the status just read, before the list is touched, so a refused removal leaves the
    // record unwritten.
    if (connector->status == ConnectorStatus::Charging) co_return ConnectorRemoveOutcome::charging;
    std::erase_if(cp.connectors, [connector_id](const Connector& c) { return c.connector_id == connector_id; });
    // The shortened list is what removes the connector, since update makes the stored connectors
    // match the record.
    if (auto updated = co_await update(std::move(cp)); !updated) co_return std::unexpected(std::move(updated.error()));
    co_return ConnectorRemoveOutcome::removed;
}

}  // namespace velkora::domain
