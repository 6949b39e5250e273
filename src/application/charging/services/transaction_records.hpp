#pragma once
// The transactions as the OCPP message handlers store them: a start with its tag check and the
// connector's pending limit; the readings and lookups they run on the store. Each OCPP message's storage is one unit
// of work (one commit).
#include "domain/repositories/async_result.hpp"
#include "domain/storage/transactions.hpp"
#include "domain/transaction/transaction.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velkora::domain::storage {
class Store;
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
    TransactionRecords(std::shared_ptr<domain::storage::Store> repositories, PendingLimits& limits)
        : repositories_(std::move(repositories)), limits_(limits) {}

    // The tag check (an unknown tag is added as Accepted, a stored tag that is not valid refuses
    // the start) and the new Active transaction with the connector's pending limit, in one
    // commit. A 2.0.1 start whose station id names a transaction of the station already is that
    // one (repeated, unchanged) and takes no pending limit.
    AsyncResult<StartedTransaction> start_transaction(TransactionStart start);
    // The readings and lookups are storage operations of their own
    // (domain/storage/transactions.hpp), run on this store.
    const domain::storage::Store& store() const noexcept;

private:
    std::shared_ptr<domain::storage::Store> repositories_;
    PendingLimits& limits_;
};

}  // namespace velkora::app
