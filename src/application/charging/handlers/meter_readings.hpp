#pragma once
// What a meter reading tells about a session, in either version: the energy register, the active
// power and the state of charge, in Wh, W and percent. Each version picks them from its sampled
// values; the last sample of each kind in a message wins.
#include <cstdint>
#include <optional>

namespace velkora::app {

struct MeterReadings {
    std::optional<double> energy_wh;
    std::optional<double> power_w;
    std::optional<double> soc;  // percent

    bool operator==(const MeterReadings&) const = default;
};

// Whole Wh or percent as stored: truncated toward zero, saturated to 32 bits, NaN is 0.
std::int32_t saturating_int32(double value) noexcept;
std::optional<std::int32_t> saturating_int32(const std::optional<double>& value) noexcept;

}  // namespace velkora::app
