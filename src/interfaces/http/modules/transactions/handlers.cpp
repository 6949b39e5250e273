/*
 * Answers the transaction endpoints: five coroutine handlers read the store directly, and one
 * closes a transaction through the admin service. Each checks its path and query input first and
 * answers at once when that is bad, then awaits the storage or service call. A failure or a
 * missing row becomes an error response, and a result becomes DTOs in the success envelope or a
 * page. The route table at the end ties each handler to its method, path, scope and documentation.
 */
#include "interfaces/http/modules/transactions/handlers.hpp"

#include "application/charging/services/transaction_admin.hpp"
#include "domain/storage/transactions.hpp"
#include "interfaces/http/common/api_response.hpp"
#include "interfaces/http/common/error_status.hpp"
#include "interfaces/http/common/path_integer.hpp"
#include "interfaces/http/common/path_param.hpp"
#include "interfaces/http/common/query.hpp"
#include "interfaces/http/middleware/auth_middleware.hpp"
#include "interfaces/http/modules/transactions/dto.hpp"

#include <fmt/format.h>

namespace velkora::http::transactions {

using shared::DomainError;

namespace {

namespace stored = domain::storage::transactions;

// Every failed storage or service call in these handlers ends here, so they all share one mapping
// from domain error to response.
Response failure(const DomainError& error) { return error_response(error); }

// Shared by the single read and the forced stop, so an unknown ID gets the same status and text
// from both.
Response not_found(std::int32_t id) { return error_response(404, fmt::format("Transaction {} not found", id)); }

// The message carries the transaction's present status, which tells the caller how it had already
// ended.
Response already_stopped(std::int32_t id, domain::TransactionStatus status) {
    return error_response(409, fmt::format("Transaction {} already stopped ({})", id, domain::to_string(status)));
}

// State and request are held by reference across the co_await, so the caller must keep both alive
// until the coroutine finishes. The same holds for every handler below.
boost::asio::awaitable<Response> list_all_transactions(const TransactionAppState& state, Request& request) {
    auto paging = read_query<PaginationParams>(request);
    // The error side already holds a finished response, so it is moved out as the answer and
    // storage is not asked.
    if (!paging) co_return std::move(paging.error());
    // Starts from an empty query, so no station or filter narrows the list and only the page is
    // set.
    auto query = with_page({}, paging->page, paging->limit);
    auto rows = co_await state.storage->run<stored::FindPage>(std::move(query));
    if (!rows) co_return failure(rows.error());
    co_return page_response(std::move(*rows), paging->page, paging->limit);
}

boost::asio::awaitable<Response> get_transaction(const TransactionAppState& state, Request& request) {
    auto id = path_i32(request, "id");
    if (!id) co_return std::move(id.error());
    // The result has two layers: the outer one tells whether the read worked, the inner one
    // whether a row exists. Hence the two tests below, with a missing row answered as 404 and not
    // as a storage failure, and the double dereference at the end.
    auto found = co_await state.storage->run<stored::FindById>(*id);
    if (!found) co_return failure(found.error());
    if (!*found) co_return not_found(*id);
    co_return ApiResponse<TransactionDto>::success(TransactionDto::from_domain(**found)).into_response(200);
}

// Path, filter and paging are checked in that order, and the first bad one ends the request, so a
// caller with several mistakes hears of one at a time.
boost::asio::awaitable<Response> list_transactions_for_charge_point(const TransactionAppState& state, Request& request) {
    auto charge_point_id = path_text(request, "charge_point_id");
    if (!charge_point_id) co_return std::move(charge_point_id.error());
    auto filter = read_query<TransactionFilter>(request);
    if (!filter) co_return std::move(filter.error());
    auto paging = read_query<PaginationParams>(request);
    if (!paging) co_return std::move(paging.error());

    // The station ID is moved into the query here and must not be read afterwards. Paging is read
    // again below for the answer, so it is passed by value.
    auto query = with_page(filter->query(std::move(*charge_point_id)), paging->page, paging->limit);
    auto rows = co_await state.storage->run<stored::FindPage>(std::move(query));
    if (!rows) co_return failure(rows.error());
    co_return page_response(std::move(*rows), paging->page, paging->limit);
}

// Not paged: all the rows are converted into a vector before the answer is built, unlike the two
// lists that go through page_response. No active transaction gives an empty list with status 200.
boost::asio::awaitable<Response> get_active_transactions(const TransactionAppState& state, Request& request) {
    auto charge_point_id = path_text(request, "charge_point_id");
    if (!charge_point_id) co_return std::move(charge_point_id.error());
    auto rows = co_await state.storage->run<stored::FindActiveForStation>(*charge_point_id);
    if (!rows) co_return failure(rows.error());
    std::vector<TransactionDto> active;
    active.reserve(rows->size());
    for (const auto& row : *rows) active.push_back(TransactionDto::from_domain(row));
    co_return ApiResponse<std::vector<TransactionDto>>::success(std::move(active)).into_response(200);
}

// Takes no filter and no paging; the station ID is the only input. The totals are computed by
// storage, and this handler only converts them.
boost::asio::awaitable<Response> get_transaction_stats(const TransactionAppState& state, Request& request) {
    auto charge_point_id = path_text(request, "charge_point_id");
    if (!charge_point_id) co_return std::move(charge_point_id.error());
    auto totals = co_await state.storage->run<stored::StationTotals>(*charge_point_id);
    if (!totals) co_return failure(totals.error());
    co_return ApiResponse<TransactionStats>::success(TransactionStats::of(*totals)).into_response(200);
}

boost::asio::awaitable<Response> force_stop_transaction(const TransactionAppState& state, Request& request) {
    auto id = path_i32(request, "transaction_id");
    if (!id) co_return std::move(id.error());
    // An error here means the call itself failed. A refusal, such as an unknown ID, comes back as
    // a successful result whose kind says so.
    auto done = co_await state.transactions->force_stop(*id);
    if (!done) co_return failure(done.error());
    using Kind = app::ForceStopResult::Kind;
    // Both refusals return from inside the switch, so only a stopped transaction reaches the
    // success answer below. A new kind needs its own case here, or it would drop out of the switch
    // and be answered with 200.
    switch (done->kind) {
        case Kind::not_found: co_return not_found(*id);
        case Kind::already_stopped: co_return already_stopped(*id, done->transaction.status);
        case Kind::stopped: break;
    }
    co_return ApiResponse<TransactionDto>::success(TransactionDto::from_domain(done->transaction)).into_response(200);
}

// Documents the path parameter of the three station routes. The name must match both their
// placeholder and the one the handlers pass to path_text.
openapi::Parameter charge_point_id() { return openapi::path_param("charge_point_id", "Charge point ID"); }

constexpr std::string_view kTag = "Transactions";

}  // namespace

// Returns a view and not a copy, so the table behind it has to outlive every user of the span.
std::span<const RouteDecl<TransactionAppState>> transaction_routes() {
    using namespace openapi;
    // The local static is built once, on the first call, and lives until the program ends, which
    // keeps the returned span valid; a plain local would leave it dangling. The placeholder in
    // each path must equal the name its handler reads: get_transaction reads "id", while
    // force_stop_transaction reads "transaction_id". Renaming one side alone still compiles.
    static const std::vector<RouteDecl<TransactionAppState>> routes = {
        {.method = "GET", .path = "/api/v1/transactions", .scope = scope::transactions_read,
         .handler = &list_all_transactions,
         .doc = {.tag = kTag, .operation_id = "list_all_transactions", .query = {&PaginationParams::parameters},
                 .responses = {{"200", "All transactions", paginated("TransactionDto")}}}},
        {.method = "GET", .path = "/api/v1/charge-points/{charge_point_id}/transactions",
         .scope = scope::transactions_read, .handler = &list_transactions_for_charge_point,
         .doc = {.tag = kTag, .operation_id = "list_transactions_for_charge_point",
                 .path_params = {charge_point_id()},
                 .query = {&TransactionFilter::parameters, &PaginationParams::parameters},
                 .responses = {{"200", "Transaction list", paginated("TransactionDto")}}}},
        {.method = "GET", .path = "/api/v1/transactions/{id}", .scope = scope::transactions_read,
         .handler = &get_transaction,
         .doc = {.tag = kTag, .operation_id = "get_transaction",
                 .path_params = {path_param("id", "Transaction ID", int32_schema())},
                 .responses = {{"200", "Transaction details", envelope("TransactionDto")}, {"404", "Not found", {}}}}},
        {.method = "GET", .path = "/api/v1/charge-points/{charge_point_id}/transactions/active",
         .scope = scope::transactions_read, .handler = &get_active_transactions,
         .doc = {.tag = kTag, .operation_id = "get_active_transactions", .path_params = {charge_point_id()},
                 .responses = {{"200", "Active transactions", envelope_of_list("TransactionDto")}}}},
        {.method = "GET", .path = "/api/v1/charge-points/{charge_point_id}/transactions/stats",
         .scope = scope::transactions_read, .handler = &get_transaction_stats,
         .doc = {.tag = kTag, .operation_id = "get_transaction_stats", .path_params = {charge_point_id()},
                 .responses = {{"200", "Transaction stats", envelope("TransactionStats")}}}},
        {.method = "POST", .path = "/api/v1/transactions/{transaction_id}/force-stop",
         .scope = scope::transactions_write, .handler = &force_stop_transaction,
         .doc = {.tag = kTag, .operation_id = "force_stop_transaction",
                 .path_params = {path_param("transaction_id", "Transaction ID", int32_schema())},
                 .responses = {{"200", "Force-stopped", envelope("TransactionDto")},
                               {"404", "Not found", {}},
                               {"409", "Already stopped", {}}}}},
    };
    return routes;
}

}  // namespace velkora::http::transactions
