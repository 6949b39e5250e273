#include "application/charging/handlers/billing_on_stop.hpp"

#include "application/events/event_bus.hpp"
#include "shared/logging/log.hpp"

namespace velkora::app {

namespace {

const log::Logger kBillingLog("billing");

double major_units(std::int64_t minor) { return static_cast<double>(minor) / 100.0; }
double kwh(std::int64_t wh) { return static_cast<double>(wh) / 1000.0; }

}  // namespace

TransactionBilledEvent transaction_billed_event(const BillingResult& bill, std::string charge_point_id,
                                                UtcTime timestamp) {
    return TransactionBilledEvent{.charge_point_id = std::move(charge_point_id),
                                  .transaction_id = bill.transaction_id,
                                  .energy_kwh = kwh(bill.energy_wh),
                                  .duration_minutes = static_cast<double>(bill.duration_seconds) / 60.0,
                                  .energy_cost = major_units(bill.energy_cost),
                                  .time_cost = major_units(bill.time_cost),
                                  .session_fee = major_units(bill.session_fee),
                                  .total_cost = major_units(bill.total_cost),
                                  .currency = bill.currency,
                                  .timestamp = timestamp,
                                  .price_per_kwh = major_units(bill.price_per_kwh)};
}

StopFigures stop_figures(const std::optional<BillingResult>& bill) {
    if (!bill) return {};
    return StopFigures{kwh(bill->energy_wh), major_units(bill->total_cost), bill->currency};
}

boost::asio::awaitable<std::optional<BillingResult>> bill_stopped_transaction(BillingService& billing, EventBus& events,
                                                                              const std::string& charge_point_id,
                                                                              std::int32_t transaction_id,
                                                                              UtcTime stop_time,
                                                                              std::string_view billed_message) {
    auto bill = co_await billing.calculate_transaction_billing(transaction_id);
    if (!bill) {
        kBillingLog.with(log::Level::error, "Failed to calculate billing",
                  {{"charge_point_id", charge_point_id}, {"transaction_id", transaction_id}, {"error", bill.error()}});
        co_return std::nullopt;
    }
    kBillingLog.with(log::Level::info, billed_message,
              {{"charge_point_id", charge_point_id},
               {"transaction_id", transaction_id},
               {"total_cost", major_units(bill->total_cost)},
               {"currency", bill->currency},
               {"energy_kwh", kwh(bill->energy_wh)}});
    events.publish(transaction_billed_event(*bill, charge_point_id, stop_time));
    co_return std::move(*bill);
}

boost::asio::awaitable<shared::Result<StopAndBillResult>> stop_and_bill_transaction(
    BillingService& billing, EventBus& events, const std::string& charge_point_id, std::int32_t transaction_id,
    std::int32_t meter_stop, std::optional<std::string> stop_reason, UtcTime stop_time, BillingTexts texts) {
    auto done = co_await billing.stop_and_bill(transaction_id, meter_stop, std::move(stop_reason));
    if (!done || !done->stopped_now) co_return done;
    if (done->bill) {
        const auto& bill = *done->bill;
        kBillingLog.with(log::Level::info, texts.billed,
                  {{"charge_point_id", charge_point_id},
                   {"transaction_id", transaction_id},
                   {"total_cost", major_units(bill.total_cost)},
                   {"currency", bill.currency},
                   {"energy_kwh", kwh(bill.energy_wh)}});
        events.publish(transaction_billed_event(bill, charge_point_id, stop_time));
    } else {
        kBillingLog.with(log::Level::error, texts.failed,
                  {{"charge_point_id", charge_point_id},
                   {"transaction_id", transaction_id},
                   {"error", done->billing_error ? done->billing_error->display() : std::string()}});
    }
    co_return done;
}

}  // namespace velkora::app
