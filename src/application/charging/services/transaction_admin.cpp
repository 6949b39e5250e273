/*
 * Connects the operator's requests to the session-stop functions and the stored transactions. Both
 * ways of ending a session build a short-lived SessionStop over the shared billing service and
 * event bus, then leave the work to the free function of the same name.
 */
#include "application/charging/services/transaction_admin.hpp"

#include "application/events/event_bus.hpp"
#include "domain/storage/store.hpp"
#include "domain/storage/transactions.hpp"

namespace velkora::app {

TransactionAdminService::TransactionAdminService(std::shared_ptr<domain::storage::Store> repositories,
                                                 std::shared_ptr<BillingService> billing,
                                                 std::shared_ptr<EventBus> events)
    : repositories_(std::move(repositories)), billing_(std::move(billing)), events_(std::move(events)) {}

domain::AsyncResult<ForceStopResult> TransactionAdminService::force_stop(std::int32_t transaction_id) {
    // Built from dereferenced pointers, so billing and events must not be null. It lives in the
    // coroutine frame and stays valid until the awaited stop finishes.
    SessionStop stops(*billing_, *events_);
    co_return co_await app::force_stop(stops, *repositories_, transaction_id);
}

boost::asio::awaitable<std::optional<std::string>> TransactionAdminService::station_transaction_id(
    std::string charge_point_id, std::int32_t transaction_id) {
    auto found = co_await repositories_->run<domain::storage::transactions::FindById>(transaction_id);
    // Tested in this order because each step needs the one before: the read succeeded, a row
    // exists, the row belongs to this station.
    if (found && *found && (*found)->charge_point_id == charge_point_id) co_return (*found)->station_transaction_id;
    co_return std::nullopt;
}

boost::asio::awaitable<void> TransactionAdminService::complete_remote_stop(std::string charge_point_id,
                                                                           std::int32_t transaction_id) {
    SessionStop stops(*billing_, *events_);
    co_await app::complete_remote_stop(stops, *repositories_, charge_point_id, transaction_id);
}

}  // namespace velkora::app
