#pragma once
// The one service through which the OCPP message handlers touch stations, id tags and
// transactions. Each OCPP message's storage is one unit of work (one commit). Besides the
// repositories it keeps, in memory only, the charging limits waiting for the next transaction on
// a connector and the transactions already sent a limit stop.
#include "domain/charge_point/charge_point.hpp"
#include "domain/id_tag/id_tag.hpp"
#include "domain/repositories/async_result.hpp"
#include "domain/transaction/repository.hpp"
#include "domain/transaction/transaction.hpp"
#include "application/charging/station_key.hpp"
#include "shared/concurrent/sharded_map.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velkora::domain {
class RepositoryProvider;
}

namespace velkora::app {

using domain::AsyncResult;

// A limit asked for by a remote start, applied to the next transaction on its connector.
struct PendingChargingLimit {
    domain::LimitType limit_type = domain::LimitType::Energy;
    double limit_value = 0;  // kWh, money or percent, by limit_type
    std::optional<std::string> external_order_id;

    bool operator==(const PendingChargingLimit&) const = default;
};

// What a boot tells about a station; absent values clear what was stored.
struct StationIdentity {
    std::string vendor;
    std::string model;
    std::optional<std::string> serial_number;
    std::optional<std::string> firmware_version;
    std::optional<std::string> iccid;
    std::optional<std::string> imsi;
    std::optional<std::string> meter_type;
    std::optional<std::string> meter_serial_number;
};

// A station's report that a session began.
struct TransactionStart {
    std::string charge_point_id;
    std::uint32_t connector_id = 0;
    std::string id_tag;        // the session's tag
    bool check_id_tag = true;  // false: the station started without a tag
    std::int32_t meter_start = 0;
    std::optional<std::string> station_transaction_id;  // the 2.0.1 station's own id
};

struct StartedTransaction {
    domain::StartResult result = domain::StartResult::started;
    domain::Transaction transaction;  // as stored; empty when refused
};

class ChargePointService {
public:
    struct Settings {
        // Connectors stored per station: a status for a further new connector is answered and
        // logged, not stored, so one station cannot grow its rows without bound.
        std::size_t max_connectors_per_station = 128;
        // A pending limit that no transaction start took within this time lapses, so it never
        // limits an unrelated later session on the connector.
        std::chrono::milliseconds pending_limit_lifetime = std::chrono::minutes(10);
        // The station's current connection, so the connector-limit warning is logged once per
        // station and connection (once per station when absent).
        std::function<std::optional<std::uint64_t>(std::string_view charge_point_id)> connection_of;
    };

    explicit ChargePointService(std::shared_ptr<domain::RepositoryProvider> repositories);
    ChargePointService(std::shared_ptr<domain::RepositoryProvider> repositories, Settings settings);

    // Replaces any limit already waiting on that connector.
    void set_pending_limit(const std::string& charge_point_id, std::uint32_t connector_id, domain::LimitType limit_type,
                           std::optional<std::string> external_order_id, double limit_value);
    // The limit waiting on the connector, removed; nothing when none is waiting or it lapsed.
    std::optional<PendingChargingLimit> take_pending_limit(const std::string& charge_point_id,
                                                           std::uint32_t connector_id);

    // A remote start arms its limit before the request goes out, so that a transaction start the
    // station reports right after its acceptance finds it. Withdrawing (the start was refused or
    // failed) puts back the limit that was waiting before, unless the armed one was taken or
    // replaced meanwhile.
    struct ArmedLimit {
        std::uint64_t ticket = 0;
        std::optional<PendingChargingLimit> replaced;
        std::chrono::steady_clock::time_point replaced_set_at{};
    };
    ArmedLimit arm_pending_limit(const std::string& charge_point_id, std::uint32_t connector_id,
                                 PendingChargingLimit limit);
    void withdraw_pending_limit(const std::string& charge_point_id, std::uint32_t connector_id,
                                const ArmedLimit& armed);

    // True the first time for a transaction: the caller sends the limit stop only then.
    bool mark_limit_stop_sent(std::int32_t transaction_id);
    void forget_limit_stop(std::int32_t transaction_id);

    // Boot: stores the station as Online with its identity, version and a heartbeat now.
    AsyncResult<domain::ChargePoint> register_or_update(std::string charge_point_id, StationIdentity identity,
                                                        domain::OcppVersion version);
    // An unknown station is no error and changes nothing (also for the connector status).
    AsyncResult<void> heartbeat(std::string charge_point_id);
    AsyncResult<void> update_connector_status(std::string charge_point_id, std::int32_t connector_id,
                                              domain::ConnectorStatus status);

    AsyncResult<std::optional<domain::IdTagStatus>> get_auth_status(std::string id_tag);
    AsyncResult<std::optional<std::string>> get_parent_id_tag(std::string id_tag);

    // The tag check (an unknown tag is added as Accepted, a stored tag that is not valid refuses
    // the start) and the new Active transaction with the connector's pending limit, in one
    // commit. A 2.0.1 start whose station id names an Active transaction of the station updates
    // that one (repeated) and takes no pending limit.
    AsyncResult<StartedTransaction> start_transaction(TransactionStart start);
    // Stores the given readings (an absent one keeps what is stored) and gives the transaction as
    // stored then, in one statement. NotFound Transaction/id for an unknown id.
    AsyncResult<std::optional<domain::Transaction>> update_transaction_meter_data(
        std::int32_t transaction_id, std::optional<std::int32_t> last_meter_value,
        std::optional<double> current_power_w, std::optional<std::int32_t> current_soc);
    // The same for the connector's Active transaction; none when it has none. A station id given
    // is kept on a transaction stored without one.
    AsyncResult<std::optional<domain::Transaction>> update_active_meter_data(
        std::string charge_point_id, std::uint32_t connector_id, std::optional<std::int32_t> last_meter_value,
        std::optional<double> current_power_w, std::optional<std::int32_t> current_soc,
        std::optional<std::string> station_transaction_id = std::nullopt);
    AsyncResult<std::optional<domain::Transaction>> get_active_transaction_for_connector(std::string charge_point_id,
                                                                                         std::uint32_t connector_id);
    AsyncResult<std::optional<domain::Transaction>> get_transaction(std::int32_t transaction_id);

private:
    struct PendingEntry {
        PendingChargingLimit limit;
        std::chrono::steady_clock::time_point set_at{};
        std::uint64_t ticket = 0;
    };

    std::optional<PendingEntry> take_pending_entry(const std::string& charge_point_id, std::uint32_t connector_id);
    // Back where it was, unless another limit was set there meanwhile.
    void put_back_pending_entry(const std::string& charge_point_id, std::uint32_t connector_id, PendingEntry entry);

    std::shared_ptr<domain::RepositoryProvider> repositories_;
    Settings settings_;
    std::atomic<std::uint64_t> next_ticket_{1};
    shared::ShardedMap<StationKey<std::uint32_t>, PendingEntry, 32, StationKeyHash> pending_limits_;
    shared::ShardedMap<std::int32_t, bool> limit_stopped_transactions_;
    shared::ShardedMap<std::string, std::uint64_t> connector_limit_warned_;  // station -> connection warned for
};

}  // namespace velkora::app
