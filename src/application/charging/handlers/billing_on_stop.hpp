#pragma once
// The billing step of every transaction-stop path: bill the stopped session, log it, publish
// TransactionBilled, and give the money figures that the caller's TransactionStopped carries.
#include "application/charging/services/billing.hpp"
#include "application/events/event.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velkora::app {

class EventBus;

// TransactionStopped's billing figures: energy in kWh, money in major units.
struct StopFigures {
    double energy_consumed_kwh = 0.0;
    double total_cost = 0.0;
    std::string currency{"UZS"};

    bool operator==(const StopFigures&) const = default;
};

// The live event of a bill: energy in kWh, minutes, major currency units.
TransactionBilledEvent transaction_billed_event(const BillingResult& bill, std::string charge_point_id,
                                                UtcTime timestamp);

// The bill's figures; 0.0, 0.0 and "UZS" without one.
StopFigures stop_figures(const std::optional<BillingResult>& bill);

// Bills the stopped transaction (database failures retried inside the billing service). On
// success logs INFO `billed_message` and publishes TransactionBilled stamped `stop_time`; on
// failure logs ERROR "Failed to calculate billing". Returns the bill when there is one.
boost::asio::awaitable<std::optional<BillingResult>> bill_stopped_transaction(
    BillingService& billing, EventBus& events, const std::string& charge_point_id, std::int32_t transaction_id,
    UtcTime stop_time, std::string_view billed_message = "Transaction billing calculated");

// The log lines of one stop path's billing step.
struct BillingTexts {
    std::string_view billed = "Transaction billing calculated";
    std::string_view failed = "Failed to calculate billing";
};

// Stops the transaction and bills it as one unit of work (BillingService::stop_and_bill). For a
// session stopped now: on a bill logs INFO `texts.billed` and publishes TransactionBilled stamped
// `stop_time`; without one logs ERROR `texts.failed`. The caller publishes TransactionStopped
// (with stop_figures(result.bill)) when `stopped_now`.
boost::asio::awaitable<shared::Result<StopAndBillResult>> stop_and_bill_transaction(
    BillingService& billing, EventBus& events, const std::string& charge_point_id, std::int32_t transaction_id,
    std::int32_t meter_stop, std::optional<std::string> stop_reason, UtcTime stop_time, BillingTexts texts = {});

}  // namespace velkora::app
