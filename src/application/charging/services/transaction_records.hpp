#pragma once
// The transactions as the OCPP message handlers store them: a start with its tag check and the
// connector's pending limit, meter readings and lookups. Each OCPP message's storage is one unit
// of work (one commit).
#include "domain/repositories/async_result.hpp"
#include "domain/repositories/transaction_repository.hpp"
#include "domain/transaction/transaction.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velkora::domain {
class RepositoryProvider;
}

namespace velkora::app {

using domain::AsyncResult;
class PendingLimits;

// A station's report that a session began.
struct TransactionStart {
    std::string charge_point_id;
    std::uint32_t connector_id = 0;
    std::string id_tag;        // the session's tag
    bool check_id_tag = true;  // false: the station started without a tag
    std::int64_t meter_start = 0;
    bool start_reading_pending = false;                 // a 2.0.1 start without an energy reading
    std::optional<std::string> station_transaction_id{};  // the 2.0.1 station's own id
};

struct StartedTransaction {
    domain::StartResult result = domain::StartResult::started;
    domain::Transaction transaction;  // as stored; empty when refused
};

class TransactionRecords {
public:
    TransactionRecords(std::shared_ptr<domain::RepositoryProvider> repositories, PendingLimits& limits)
        : repositories_(std::move(repositories)), limits_(limits) {}

    // The tag check (an unknown tag is added as Accepted, a stored tag that is not valid refuses
    // the start) and the new Active transaction with the connector's pending limit, in one
    // commit. A 2.0.1 start whose station id names a transaction of the station already is that
    // one (repeated, unchanged) and takes no pending limit.
    AsyncResult<StartedTransaction> start_transaction(TransactionStart start);
    // Stores the given readings (an absent one keeps what is stored; see domain::plan_reading) on a
    // session of the station and gives the transaction as stored then, in one job. NotFound
    // Transaction/id for an unknown id and for another station's session.
    AsyncResult<std::optional<domain::Transaction>> update_transaction_meter_data(std::string charge_point_id,
                                                                                  std::int32_t transaction_id,
                                                                                  domain::MeterReading reading);
    // The same for the connector's Active transaction; none when it has none. A station id given
    // is kept on a transaction stored without one.
    AsyncResult<std::optional<domain::Transaction>> update_active_meter_data(
        std::string charge_point_id, std::uint32_t connector_id, domain::MeterReading reading,
        std::optional<std::string> station_transaction_id = std::nullopt);
    // update_active_meter_data and the session check of the tag presented with the readings
    // (as TagLookup::check_session_tag, unlogged), in one commit.
    AsyncResult<domain::MeteredTagCheck> update_active_meter_data_checking_tag(
        std::string charge_point_id, std::uint32_t connector_id, domain::MeterReading reading,
        std::optional<std::string> station_transaction_id, std::string id_tag);
    AsyncResult<std::optional<domain::Transaction>> get_active_transaction_for_connector(std::string charge_point_id,
                                                                                         std::uint32_t connector_id);
    AsyncResult<std::optional<domain::Transaction>> get_transaction(std::int32_t transaction_id);

private:
    std::shared_ptr<domain::RepositoryProvider> repositories_;
    PendingLimits& limits_;
};

}  // namespace velkora::app
