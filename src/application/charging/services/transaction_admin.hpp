#pragma once
// The operator's changes of transactions over REST: the forced stop and the completion of an
// accepted remote stop, over the stored sessions. The REST reads run their storage operations
// (domain/storage/transactions.hpp) on the store the server wires in.
#include "application/charging/session_stop.hpp"
#include "domain/repositories/async_result.hpp"
#include "domain/transaction/history.hpp"
#include "domain/transaction/transaction.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velkora::domain::storage {
class Store;
}

namespace velkora::app {

class BillingService;
class EventBus;

class TransactionAdminService {
public:
    TransactionAdminService(std::shared_ptr<domain::storage::Store> repositories,
                            std::shared_ptr<BillingService> billing, std::shared_ptr<EventBus> events);

    // The operator closes a stuck session (see app::force_stop).
    domain::AsyncResult<ForceStopResult> force_stop(std::int32_t transaction_id);

    // The station's own id of this station's transaction (a 2.0.1 station knows it by that);
    // none when the transaction is unknown, another station's, or cannot be read.
    boost::asio::awaitable<std::optional<std::string>> station_transaction_id(std::string charge_point_id,
                                                                              std::int32_t transaction_id);
    // The station accepted the remote stop (see app::complete_remote_stop).
    boost::asio::awaitable<void> complete_remote_stop(std::string charge_point_id, std::int32_t transaction_id);

private:
    std::shared_ptr<domain::storage::Store> repositories_;
    std::shared_ptr<BillingService> billing_;
    std::shared_ptr<EventBus> events_;
};

}  // namespace velkora::app
