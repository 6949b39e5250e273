#pragma once
// Transaction reads (all, one, a station's list, its active ones, its counts) and the forced
// stop, which closes an Active transaction without asking the station and bills it.
#include "interfaces/http/middleware/auth_middleware.hpp"
#include "interfaces/http/router/router.hpp"

#include <memory>

namespace velkora::app {
class TransactionAdminService;
}

namespace velkora::http::transactions {

struct TransactionAppState {
    std::shared_ptr<app::TransactionAdminService> transactions;
};

using StateRef = std::shared_ptr<const TransactionAppState>;

boost::asio::awaitable<Response> list_all_transactions(StateRef state, Request& request);
boost::asio::awaitable<Response> get_transaction(StateRef state, Request& request);
boost::asio::awaitable<Response> force_stop_transaction(StateRef state, Request& request);
boost::asio::awaitable<Response> list_transactions_for_charge_point(StateRef state, Request& request);
boost::asio::awaitable<Response> get_active_transactions(StateRef state, Request& request);
boost::asio::awaitable<Response> get_transaction_stats(StateRef state, Request& request);

// GET "/", GET "/{id}", POST "/{transaction_id}/force-stop"; nested under "/api/v1/transactions".
Router transaction_routes(TransactionAppState state, AuthState auth);

// GET "/{charge_point_id}/transactions", ".../transactions/active", ".../transactions/stats";
// nested under "/api/v1/charge-points".
Router charge_point_transaction_routes(TransactionAppState state, AuthState auth);

}  // namespace velkora::http::transactions
