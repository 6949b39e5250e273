#pragma once
// Stations with their connectors. Every failure of the store is a DomainError; a database
// failure is Validation("Database error: ...").
#include "domain/charge_point/charge_point.hpp"
#include "domain/repositories/async_result.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkora::domain {

// What storing one connector's status did.
enum class ConnectorStatusWrite {
    stored,           // the connector row has the status (added when it was new)
    unknown_station,  // no such station: nothing stored
    over_limit,       // a new connector beyond the station's cap: nothing stored
};
// Counts over the stored stations (ids with a live session that are not stored count nowhere).
struct StationCounts {
    std::uint64_t total = 0;
    std::uint64_t connected = 0;  // stored and among the connected ids
    std::uint64_t charging = 0;   // connected with at least one connector Charging
    std::uint64_t stale = 0;      // no heartbeat, or more whole seconds since it than the threshold

    bool operator==(const StationCounts&) const = default;
};

// No heartbeat, or more whole seconds (truncated toward zero) from it to `now` than `stale_after`.
bool is_stale(const std::optional<shared::UtcTime>& last_heartbeat, shared::UtcTime now,
              std::chrono::seconds stale_after);

// What the heartbeat view shows of a station.
struct StationHeartbeat {
    std::string id;
    std::optional<shared::UtcTime> last_heartbeat;
    ChargePointStatus status = ChargePointStatus::Unknown;
};

enum class ConnectorAddOutcome { added, no_station, exists };
enum class ConnectorRemoveOutcome { removed, no_station, no_connector, charging };
// What deleting a station did: deleted, or kept (nothing changed) by the Active session named.
struct StationRemoval {
    std::optional<std::int32_t> active_session;
};

class ChargePointRepository {
public:
    virtual ~ChargePointRepository() = default;

    // Stores a new station with its connectors (all or nothing).
    // Conflict "Charge point '{id}' already exists" when the id is taken.
    virtual AsyncResult<void> save(ChargePoint charge_point) = 0;
    virtual AsyncResult<std::optional<ChargePoint>> find_by_id(std::string id) = 0;
    // Insertion order; connectors of each station in ascending number.
    virtual AsyncResult<std::vector<ChargePoint>> find_all() = 0;
    // The stations of find_all from the `offset`-th on, at most `limit` of them.
    virtual AsyncResult<std::vector<ChargePoint>> find_page(std::uint64_t offset, std::uint64_t limit);
    // The counts at `now`; `connected_ids` are the ids with a live session.
    virtual AsyncResult<StationCounts> count_stations(std::vector<std::string> connected_ids, shared::UtcTime now,
                                                      std::chrono::seconds stale_after);
    // Every station's heartbeat and stored status, in the order of find_all.
    virtual AsyncResult<std::vector<StationHeartbeat>> find_all_heartbeats();
    // The stations of find_all_heartbeats from the `offset`-th on, at most `limit` of them.
    virtual AsyncResult<std::vector<StationHeartbeat>> find_heartbeats(std::uint64_t offset, std::uint64_t limit);
    // Rewrites the station row and makes its connectors exactly the record's list (all or
    // nothing). Connectors that stay keep their stored price, currency, counters and last shift
    // reset: those change only through the four connector operations below, so a record read
    // earlier never writes back stale money. NotFound ChargePoint/id for an unknown id.
    virtual AsyncResult<void> update(ChargePoint charge_point) = 0;
    // NotFound ChargePoint/id for an unknown id.
    virtual AsyncResult<void> update_status(std::string id, ChargePointStatus status) = 0;
    // Connectors and the station's transactions, reservations, profiles go with it (schema
    // cascade). A station with an Active session is kept, checked and deleted at once.
    // NotFound ChargePoint/id for an unknown id.
    virtual AsyncResult<StationRemoval> remove(std::string id) = 0;
    // Stores the given bcrypt hash, or clears it. NotFound ChargePoint/id for an unknown id.
    virtual AsyncResult<void> set_password_hash(std::string id, std::optional<std::string> password_hash) = 0;

    // The connector operations answer NotFound Connector/id with the value "{cp}:{connector}"
    // when the station has no such connector, and then write nothing.
    virtual AsyncResult<void> update_connector_pricing(std::string charge_point_id, std::uint32_t connector_id,
                                                       ConnectorPricing pricing) = 0;
    virtual AsyncResult<void> reset_connector_shift(std::string charge_point_id, std::uint32_t connector_id) = 0;
    // Every connector of every station, with one reset time (all or nothing).
    virtual AsyncResult<void> reset_all_shifts() = 0;

    // Heartbeat: the station's last heartbeat (now) and status Online, touching nothing else.
    // False for an unknown station (nothing written).
    virtual AsyncResult<bool> record_heartbeat(std::string id);
    // The status of one connector, touching no other connector; a connector not stored yet is
    // added unless the station has `max_connectors` already.
    virtual AsyncResult<ConnectorStatusWrite> set_connector_status(std::string charge_point_id,
                                                                   std::int32_t connector_id, ConnectorStatus status,
                                                                   std::size_t max_connectors);
    // One connector added (with the values of Connector::create) or removed, checked and written
    // at once: nothing else of the station is written back from an earlier read. A removal is
    // refused while the stored status is Charging (the store also while the connector has an
    // Active session). The defaults go through find_by_id and update.
    virtual AsyncResult<ConnectorAddOutcome> add_connector(std::string charge_point_id, std::int32_t connector_id);
    virtual AsyncResult<ConnectorRemoveOutcome> remove_connector(std::string charge_point_id,
                                                                 std::int32_t connector_id);
};

}  // namespace velkora::domain
