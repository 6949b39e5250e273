#pragma once
// Stations with their connectors. Every failure of the store is a DomainError; a database
// failure is Validation("Database error: ...").
#include "domain/charge_point/charge_point.hpp"
#include "domain/storage/store.hpp"

#include <chrono>
#include <cstddef>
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

// A window of a listing: from the `offset`-th station on, at most `limit` of them.
struct StationPage {
    std::uint64_t offset = 0;
    std::uint64_t limit = 0;
};

}  // namespace velkora::domain

namespace velkora::domain::storage::charge_points {

// Stores a new station with its connectors (all or nothing).
// Conflict "Charge point '{id}' already exists" when the id is taken.
struct Save {
    using Result = void;
    static constexpr Access access = Access::atomic;
    ChargePoint charge_point;
};

struct FindById {
    using Result = std::optional<ChargePoint>;
    static constexpr Access access = Access::read;
    std::string id;
};

// Insertion order, connectors of each station in ascending number; with a `page` only its
// stations are read.
struct FindAll {
    using Result = std::vector<ChargePoint>;
    static constexpr Access access = Access::read;
    std::optional<StationPage> page;
};

// The counts at `now`; `connected_ids` are the ids with a live session.
struct CountStations {
    using Result = StationCounts;
    static constexpr Access access = Access::read;
    std::vector<std::string> connected_ids;
    shared::UtcTime now{};
    std::chrono::seconds stale_after{};
};

// Every station's heartbeat and stored status in the order of FindAll; with a `page` only its
// stations are read.
struct FindHeartbeats {
    using Result = std::vector<StationHeartbeat>;
    static constexpr Access access = Access::read;
    std::optional<StationPage> page;
};

// A boot's report: the station's identity texts and version (absent ones cleared), its status
// and last heartbeat, nothing else (connectors, password, registration stay as stored).
// NotFound ChargePoint/id for an unknown id.
struct RecordBoot {
    using Result = void;
    static constexpr Access access = Access::write;
    ChargePoint station;
};

// NotFound ChargePoint/id for an unknown id.
struct UpdateStatus {
    using Result = void;
    static constexpr Access access = Access::write;
    std::string id;
    ChargePointStatus status = ChargePointStatus::Unknown;
};

// Connectors and the station's transactions, reservations, profiles go with it (schema
// cascade). A station with an Active session is kept, checked and deleted at once.
// NotFound ChargePoint/id for an unknown id.
struct Remove {
    using Result = StationRemoval;
    static constexpr Access access = Access::write;
    std::string id;
};

// Stores the given bcrypt hash, or clears it. NotFound ChargePoint/id for an unknown id.
struct SetPasswordHash {
    using Result = void;
    static constexpr Access access = Access::write;
    std::string id;
    std::optional<std::string> password_hash;
};

// The two connector writes below answer NotFound Connector/id with the value "{cp}:{connector}"
// when the station has no such connector, and then write nothing.
struct UpdateConnectorPricing {
    using Result = void;
    static constexpr Access access = Access::write;
    std::string charge_point_id;
    std::uint32_t connector_id = 0;
    ConnectorPricing pricing;
};

struct ResetConnectorShift {
    using Result = void;
    static constexpr Access access = Access::write;
    std::string charge_point_id;
    std::uint32_t connector_id = 0;
};

// Every connector of every station, with one reset time (all or nothing).
struct ResetAllShifts {
    using Result = void;
    static constexpr Access access = Access::write;
};

// Heartbeat: the station's last heartbeat (now) and status Online, touching nothing else.
// False for an unknown station (nothing written).
struct RecordHeartbeat {
    using Result = bool;
    static constexpr Access access = Access::write;
    std::string id;
};

// The status of one connector, touching no other connector; a connector not stored yet is
// added unless the station has `max_connectors` already.
struct SetConnectorStatus {
    using Result = ConnectorStatusWrite;
    static constexpr Access access = Access::write;
    std::string charge_point_id;
    std::int32_t connector_id = 0;
    ConnectorStatus status = ConnectorStatus::Available;
    std::size_t max_connectors = 0;
};

// One connector added (with the values of Connector::create) or removed, checked and written
// at once: nothing else of the station is written. A removal is refused while the stored status
// is Charging or the connector has an Active session.
struct AddConnector {
    using Result = ConnectorAddOutcome;
    static constexpr Access access = Access::atomic;
    std::string charge_point_id;
    std::int32_t connector_id = 0;
};

struct RemoveConnector {
    using Result = ConnectorRemoveOutcome;
    static constexpr Access access = Access::atomic;
    std::string charge_point_id;
    std::int32_t connector_id = 0;
};

}  // namespace velkora::domain::storage::charge_points
