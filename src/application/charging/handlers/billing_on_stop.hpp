#pragma once
// The figures of a bill as the live events carry them: energy in kWh, money in major units.
#include "application/charging/services/billing.hpp"
#include "application/events/event.hpp"
#include "domain/charge_point/charge_point.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace velkora::app {

// Minor currency units (the stored money) in major units; Wh in kWh.
double major_units(std::int64_t minor);
double kwh(std::int64_t wh);

// TransactionStopped's billing figures: energy in kWh, money in major units.
struct StopFigures {
    double energy_consumed_kwh = 0.0;
    double total_cost = 0.0;
    std::string currency{domain::kDefaultCurrency};

    bool operator==(const StopFigures&) const = default;
};

// The live event of a bill: energy in kWh, minutes, major currency units.
TransactionBilledEvent transaction_billed_event(const BillingResult& bill, std::string charge_point_id,
                                                UtcTime timestamp);

// The bill's figures; 0.0, 0.0 and the default currency without one.
StopFigures stop_figures(const std::optional<BillingResult>& bill);

}  // namespace velkora::app
