#include "interfaces/http/modules/transactions/handlers.hpp"

#include "application/charging/handlers/billing_on_stop.hpp"
#include "application/charging/services/billing.hpp"
#include "application/events/event_bus.hpp"
#include "domain/repositories/repository_provider.hpp"
#include "interfaces/http/common/api_response.hpp"
#include "interfaces/http/common/error_status.hpp"
#include "interfaces/http/common/path_integer.hpp"
#include "interfaces/http/common/path_param.hpp"
#include "interfaces/http/common/query.hpp"
#include "interfaces/http/modules/transactions/dto.hpp"
#include "shared/logging/log.hpp"

#include <fmt/format.h>

namespace velkora::http::transactions {

using shared::DomainError;

namespace {

const log::Logger kLog("transactions");

constexpr std::string_view kForceStopReason = "ForceStop";

Response failure(const DomainError& error) { return error_response(error); }

Response not_found(std::int32_t id) { return error_response(404, fmt::format("Transaction {} not found", id)); }

Response already_stopped(std::int32_t id, domain::TransactionStatus status) {
    return error_response(409, fmt::format("Transaction {} already stopped ({})", id, domain::to_string(status)));
}

std::vector<const domain::Transaction*> pointers(const std::vector<domain::Transaction>& rows) {
    std::vector<const domain::Transaction*> out;
    out.reserve(rows.size());
    for (const auto& row : rows) out.push_back(&row);
    return out;
}

// The stored station gets the connector back as Available; a station that is gone, or a read
// that failed, skips this quietly.
boost::asio::awaitable<void> free_connector(const TransactionAppState& state, const domain::Transaction& stopped) {
    auto& charge_points = state.repositories->charge_points();
    auto station = co_await charge_points.find_by_id(stopped.charge_point_id);
    if (!station || !*station) co_return;
    auto charge_point = std::move(**station);
    charge_point.update_connector_status(stopped.connector_id, domain::ConnectorStatus::Available);
    auto saved = co_await charge_points.update(std::move(charge_point));
    if (!saved) {
        kLog.warn("Failed to update connector {} status after force-stop: {}", stopped.connector_id,
                  saved.error().display());
        co_return;
    }
    state.event_bus->publish(app::ConnectorStatusChangedEvent{.charge_point_id = stopped.charge_point_id,
                                                              .connector_id =
                                                                  static_cast<std::uint32_t>(stopped.connector_id),
                                                              .status = "Available",
                                                              .error_code = std::nullopt,
                                                              .info = "Force-stopped transaction",
                                                              .timestamp = shared::utc_now()});
}

}  // namespace

boost::asio::awaitable<Response> list_all_transactions(StateRef state, Request& request) {
    auto paging = read_query<PaginationParams>(request);
    if (!paging) co_return std::move(paging.error());
    auto rows = co_await state->repositories->transactions().find_all();
    if (!rows) co_return failure(rows.error());
    co_return paginate(pointers(*rows), paging->page, paging->limit).into_response(200);
}

boost::asio::awaitable<Response> get_transaction(StateRef state, Request& request) {
    auto id = path_i32(request, "id");
    if (!id) co_return std::move(id.error());
    auto found = co_await state->repositories->transactions().find_by_id(*id);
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

    auto rows = co_await state->repositories->transactions().find_by_charge_point(*charge_point_id);
    if (!rows) co_return failure(rows.error());
    std::vector<const domain::Transaction*> kept;
    for (const auto& row : *rows)
        if (filter->matches(row)) kept.push_back(&row);
    co_return paginate(kept, paging->page, paging->limit).into_response(200);
}

boost::asio::awaitable<Response> get_active_transactions(StateRef state, Request& request) {
    auto charge_point_id = path_text(request, "charge_point_id");
    if (!charge_point_id) co_return std::move(charge_point_id.error());
    auto rows = co_await state->repositories->transactions().find_by_charge_point(*charge_point_id);
    if (!rows) co_return failure(rows.error());
    std::vector<TransactionDto> active;
    for (const auto& row : *rows)
        if (row.status == domain::TransactionStatus::Active) active.push_back(TransactionDto::from_domain(row));
    co_return ApiResponse<std::vector<TransactionDto>>::success(std::move(active)).into_response(200);
}

boost::asio::awaitable<Response> get_transaction_stats(StateRef state, Request& request) {
    auto charge_point_id = path_text(request, "charge_point_id");
    if (!charge_point_id) co_return std::move(charge_point_id.error());
    auto rows = co_await state->repositories->transactions().find_by_charge_point(*charge_point_id);
    if (!rows) co_return failure(rows.error());
    co_return ApiResponse<TransactionStats>::success(TransactionStats::of(*rows)).into_response(200);
}

boost::asio::awaitable<Response> force_stop_transaction(StateRef state, Request& request) {
    auto id = path_i32(request, "transaction_id");
    if (!id) co_return std::move(id.error());
    auto found = co_await state->repositories->transactions().find_by_id(*id);
    if (!found) co_return failure(found.error());
    if (!*found) co_return not_found(*id);
    if ((*found)->status != domain::TransactionStatus::Active) co_return already_stopped(*id, (*found)->status);

    // Closes with zero energy whatever meter data arrived: the station never reported a reading.
    // The stop and its bill are one commit (database failures retried), and only an Active row
    // is stopped: of two stops racing (another forced stop, the station's own report), only the
    // one that changed the row bills it.
    domain::StopRequest stop{.transaction_id = *id,
                             .stop_reason = std::string(kForceStopReason),
                             .reading = domain::StopReading::start};
    auto done = co_await state->billing_service->stop_and_bill(std::move(stop));
    if (!done) {
        if (done.error().is(DomainError::Kind::NotFound)) co_return not_found(*id);
        co_return failure(done.error());
    }
    if (!done->stopped_now) co_return already_stopped(*id, done->transaction.status);
    const auto& stopped = done->transaction;
    kLog.info("Transaction {} force-stopped (CP: {}, Connector: {})", *id, stopped.charge_point_id,
              stopped.connector_id);

    const std::int64_t energy_wh = stopped.meter_stop ? std::int64_t{*stopped.meter_stop} - stopped.meter_start : 0;
    const double energy_kwh = static_cast<double>(energy_wh) / 1000.0;

    const auto& billed = done->bill;
    if (billed) {
        kLog.info("Billing calculated for force-stopped transaction {}: {} {}", *id,
                  static_cast<double>(billed->total_cost) / 100.0, billed->currency);
        auto event = app::transaction_billed_event(*billed, stopped.charge_point_id, shared::utc_now());
        event.energy_kwh = energy_kwh;
        state->event_bus->publish(std::move(event));
    } else {
        const auto why = done->billing_error ? done->billing_error->display() : std::string();
        kLog.warn("Billing failed for force-stopped transaction {}: {}", *id, why);
    }
    const auto figures = app::stop_figures(billed);

    state->event_bus->publish(app::TransactionStoppedEvent{.charge_point_id = stopped.charge_point_id,
                                                           .transaction_id = stopped.id,
                                                           .id_tag = stopped.id_tag,
                                                           .meter_stop = *stopped.meter_stop,
                                                           .energy_consumed_kwh = energy_kwh,
                                                           .total_cost = figures.total_cost,
                                                           .currency = figures.currency,
                                                           .reason = std::string(kForceStopReason),
                                                           .timestamp = shared::utc_now(),
                                                           .external_order_id = stopped.external_order_id});

    co_await free_connector(*state, stopped);
    co_return ApiResponse<TransactionDto>::success(TransactionDto::from_domain(stopped)).into_response(200);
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
