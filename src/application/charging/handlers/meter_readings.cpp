#include "application/charging/handlers/meter_readings.hpp"

#include <cmath>
#include <limits>

namespace velkora::app {

std::int32_t saturating_int32(double value) noexcept {
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);  // truncates toward zero
}

std::optional<std::int32_t> saturating_int32(const std::optional<double>& value) noexcept {
    if (!value) return std::nullopt;
    return saturating_int32(*value);
}

}  // namespace velkora::app
