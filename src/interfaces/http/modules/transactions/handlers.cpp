#include "interfaces/http/modules/transactions/handlers.hpp"

#include "application/charging/services/transaction_admin.hpp"
#include "interfaces/http/common/api_response.hpp"
#include "interfaces/http/common/error_status.hpp"
#include "interfaces/http/common/path_integer.hpp"
#include "interfaces/http/common/path_param.hpp"
#include "interfaces/http/common/query.hpp"
#include "interfaces/http/modules/transactions/dto.hpp"

#include <fmt/format.h>

namespace velkora::http::transactions {

using shared::DomainError;

namespace {

Response failure(const DomainError& error) { return error_response(error); }

Response not_found(std::int32_t id) { return error_response(404, fmt::format("Transaction {} not found", id)); }

Response already_stopped(std::int32_t id, domain::TransactionStatus status) {
    return error_response(409, fmt::format("Transaction {} already stopped ({})", id, domain::to_string(status)));
}

}  // namespace

boost::asio::awaitable<Response> list_all_transactions(StateRef state, Request& request) {
    auto paging = read_query<PaginationParams>(request);
    if (!paging) co_return std::move(paging.error());
    auto rows = co_await state->transactions->page(with_page({}, paging->page, paging->limit));
    if (!rows) co_return failure(rows.error());
    co_return page_response(std::move(*rows), paging->page, paging->limit);
}

boost::asio::awaitable<Response> get_transaction(StateRef state, Request& request) {
    auto id = path_i32(request, "id");
    if (!id) co_return std::move(id.error());
    auto found = co_await state->transactions->get(*id);
    if (!found) co_return failure(found.error());
    if (!*found) co_return not_found(*id);
    co_return ApiResponse<TransactionDto>::success(TransactionDto::from_domain(**found)).into_response(200);
}

boost::asio::awaitable<Response> list_transactions_for_charge_point(StateRef state, Request& request) {
    auto charge_point_id = path_text(request, "charge_point_id");
    if (!charge_point_id) co_return std::move(charge_point_id.error());
    auto filter = read_query<TransactionFilter>(request);
    if (!filter) co_return std::move(filter.error());
    auto paging = read_query<PaginationParams>(request);
    if (!paging) co_return std::move(paging.error());

    auto rows = co_await state->transactions->page(
        with_page(filter->query(std::move(*charge_point_id)), paging->page, paging->limit));
    if (!rows) co_return failure(rows.error());
    co_return page_response(std::move(*rows), paging->page, paging->limit);
}

boost::asio::awaitable<Response> get_active_transactions(StateRef state, Request& request) {
    auto charge_point_id = path_text(request, "charge_point_id");
    if (!charge_point_id) co_return std::move(charge_point_id.error());
    auto rows = co_await state->transactions->active_for_station(*charge_point_id);
    if (!rows) co_return failure(rows.error());
    std::vector<TransactionDto> active;
    active.reserve(rows->size());
    for (const auto& row : *rows) active.push_back(TransactionDto::from_domain(row));
    co_return ApiResponse<std::vector<TransactionDto>>::success(std::move(active)).into_response(200);
}

boost::asio::awaitable<Response> get_transaction_stats(StateRef state, Request& request) {
    auto charge_point_id = path_text(request, "charge_point_id");
    if (!charge_point_id) co_return std::move(charge_point_id.error());
    auto totals = co_await state->transactions->station_totals(*charge_point_id);
    if (!totals) co_return failure(totals.error());
    co_return ApiResponse<TransactionStats>::success(TransactionStats::of(*totals)).into_response(200);
}

boost::asio::awaitable<Response> force_stop_transaction(StateRef state, Request& request) {
    auto id = path_i32(request, "transaction_id");
    if (!id) co_return std::move(id.error());
    auto done = co_await state->transactions->force_stop(*id);
    if (!done) co_return failure(done.error());
    using Kind = app::ForceStopResult::Kind;
    switch (done->kind) {
        case Kind::not_found: co_return not_found(*id);
        case Kind::already_stopped: co_return already_stopped(*id, done->transaction.status);
        case Kind::stopped: break;
    }
    co_return ApiResponse<TransactionDto>::success(TransactionDto::from_domain(done->transaction)).into_response(200);
}

Router transaction_routes(TransactionAppState state, AuthState auth) {
    auto shared_state = std::make_shared<const TransactionAppState>(std::move(state));
    Router routes;
    routes.get("/", scope::transactions_read, [shared_state](Request& r) { return list_all_transactions(shared_state, r); });
    routes.get("/{id}", scope::transactions_read, [shared_state](Request& r) { return get_transaction(shared_state, r); });
    routes.post("/{transaction_id}/force-stop", scope::transactions_write,
                [shared_state](Request& r) { return force_stop_transaction(shared_state, r); });
    routes.layer(auth_middleware(std::move(auth)));
    return routes;
}

Router charge_point_transaction_routes(TransactionAppState state, AuthState auth) {
    auto shared_state = std::make_shared<const TransactionAppState>(std::move(state));
    Router routes;
    routes.get("/{charge_point_id}/transactions", scope::transactions_read,
               [shared_state](Request& r) { return list_transactions_for_charge_point(shared_state, r); });
    routes.get("/{charge_point_id}/transactions/active", scope::transactions_read,
               [shared_state](Request& r) { return get_active_transactions(shared_state, r); });
    routes.get("/{charge_point_id}/transactions/stats", scope::transactions_read,
               [shared_state](Request& r) { return get_transaction_stats(shared_state, r); });
    routes.layer(auth_middleware(std::move(auth)));
    return routes;
}

}  // namespace velkora::http::transactions
