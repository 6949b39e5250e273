#pragma once
// The live events of a stopped transaction, shared by every stop path: TransactionBilled from a
// billing result, and TransactionStopped with the billed energy and cost (zeros and the default
// currency when billing failed).
#include "application/charging/services/billing.hpp"
#include "application/events/event.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace velkora::app {

inline constexpr std::string_view kDefaultCurrency = "UZS";

// Minor currency units to major ones.
constexpr double major_units(std::int64_t minor) { return static_cast<double>(minor) / 100.0; }
constexpr double kilowatt_hours(std::int64_t wh) { return static_cast<double>(wh) / 1000.0; }

struct StoppedTransaction {
    std::string charge_point_id;
    std::int32_t transaction_id = 0;
    std::optional<std::string> id_tag;
    std::int32_t meter_stop = 0;
    std::optional<std::string> reason;
    UtcTime timestamp;
    std::optional<std::string> external_order_id;
};

TransactionBilledEvent billed_event(const std::string& charge_point_id, const BillingResult& billing,
                                    UtcTime timestamp);
// `billing` absent: billing failed.
TransactionStoppedEvent stopped_event(StoppedTransaction stopped, const BillingResult* billing);

}  // namespace velkora::app
