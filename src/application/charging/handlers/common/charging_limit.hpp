#pragma once
// Meter arithmetic shared by the OCPP message handlers of every version: narrowing readings to
// the stored integer form, and deciding whether a transaction's charging limit is reached.
#include "domain/transaction/transaction.hpp"

#include <cstdint>
#include <optional>

namespace velkora::app {

// Truncates toward zero and saturates at the 32-bit limits; NaN becomes 0.
std::int32_t saturate_to_i32(double value) noexcept;
std::optional<std::int32_t> saturate_to_i32(std::optional<double> value) noexcept;

struct ReachedLimit {
    domain::LimitType limit_type;
    double limit_value;
};

// The transaction's limit when its stored readings reach it: state of charge in percent, energy
// since the start in kWh. Amount limits are not enforced from meter readings.
std::optional<ReachedLimit> reached_charging_limit(const domain::Transaction& transaction) noexcept;

}  // namespace velkora::app
