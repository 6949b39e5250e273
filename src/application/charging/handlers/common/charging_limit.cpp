/*
 * Narrows doubles to 32-bit integers and tells whether a transaction's stored readings meet its
 * limit. The limit check puts the reading for the limit's type in `current`, which stays empty
 * when there is none, and one comparison at the end decides for all types.
 */
#include "application/charging/handlers/common/charging_limit.hpp"

#include <cmath>
#include <limits>

namespace velkora::app {

std::int32_t saturate_to_i32(double value) noexcept {
    using Limits = std::numeric_limits<std::int32_t>;
    // NaN goes first: it fails both comparisons below and would reach the cast, which is undefined
    // for values outside the target range.
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(Limits::min())) return Limits::min();
    if (value >= static_cast<double>(Limits::max())) return Limits::max();
    return static_cast<std::int32_t>(value);  // truncates toward zero
}

std::optional<std::int32_t> saturate_to_i32(std::optional<double> value) noexcept {
    if (!value) return std::nullopt;
    return saturate_to_i32(*value);
}

std::optional<ReachedLimit> reached_charging_limit(const domain::Transaction& transaction) noexcept {
    if (!transaction.limit_type || !transaction.limit_value) return std::nullopt;
    std::optional<double> current;
    switch (*transaction.limit_type) {
        case domain::LimitType::Soc:
            if (transaction.current_soc) current = *transaction.current_soc;
            break;
        case domain::LimitType::Energy:
            if (transaction.last_meter_value) {
                const std::int64_t delivered_wh = std::int64_t{*transaction.last_meter_value} - transaction.meter_start;
                // From 1000 Wh to 8500 Wh is 7.5 kWh, so a limit of 7.5 is reached.
                current = static_cast<double>(delivered_wh) / 1000.0;
            }
            break;
        case domain::LimitType::Amount: break;
    }
    // A NaN limit compares false: never reached.
    if (!current || !(*current >= *transaction.limit_value)) return std::nullopt;
    return ReachedLimit{*transaction.limit_type, *transaction.limit_value};
}

}  // namespace velkora::app
