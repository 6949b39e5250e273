#pragma once
// The operator's view of transactions over REST: the reads, the forced stop and the completion
// of an accepted remote stop, over the stored sessions (the REST layer holds no repository).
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

namespace velkora::domain {
class RepositoryProvider;
}

namespace velkora::app {

class BillingService;
class EventBus;

class TransactionAdminService {
public:
    TransactionAdminService(std::shared_ptr<domain::RepositoryProvider> repositories,
                            std::shared_ptr<BillingService> billing, std::shared_ptr<EventBus> events);

    // One page of a list with its total (see domain::TransactionQuery); the list is never read whole.
    domain::AsyncResult<domain::TransactionPage> page(domain::TransactionQuery query);
    domain::AsyncResult<std::optional<domain::Transaction>> get(std::int32_t transaction_id);
    domain::AsyncResult<std::vector<domain::Transaction>> active_for_station(std::string charge_point_id);
    domain::AsyncResult<domain::StationTransactionTotals> station_totals(std::string charge_point_id);

    // The operator closes a stuck session (see app::force_stop).
    domain::AsyncResult<ForceStopResult> force_stop(std::int32_t transaction_id);

    // The station's own id of this station's transaction (a 2.0.1 station knows it by that);
    // none when the transaction is unknown, another station's, or cannot be read.
    boost::asio::awaitable<std::optional<std::string>> station_transaction_id(std::string charge_point_id,
                                                                              std::int32_t transaction_id);
    // The station accepted the remote stop (see app::complete_remote_stop).
    boost::asio::awaitable<void> complete_remote_stop(std::string charge_point_id, std::int32_t transaction_id);

private:
    std::shared_ptr<domain::RepositoryProvider> repositories_;
    std::shared_ptr<BillingService> billing_;
    std::shared_ptr<EventBus> events_;
};

}  // namespace velkora::app
