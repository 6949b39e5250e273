#pragma once
// What a 1.6 MeterValues tells about a session: the energy register, the active power and the
// state of charge, in Wh, W and percent, picked from its sampled values.
#include "shared/ocpp/v16/messages.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velkora::app::v16 {

struct MeterReadings {
    std::optional<double> energy_wh;
    std::optional<double> power_w;
    std::optional<double> soc;  // percent

    bool operator==(const MeterReadings&) const = default;
};

// A sampled value's text as a decimal number ("12.5", "-3", "1e3", "+7"); none otherwise.
std::optional<double> parse_sample_value(std::string_view text);

// In message order, the last sample of each kind wins; a missing measurand is the energy
// register; kWh and kW are scaled to Wh and W. Samples whose text is no number are skipped; other
// measurands are logged as unhandled (with `charge_point_id`).
MeterReadings read_meter_readings(const std::vector<shared::ocpp::v16::MeterValue>& meter_values,
                                  std::string_view charge_point_id);

// Whole Wh or percent as stored: truncated toward zero, saturated to 32 bits, NaN is 0.
std::int32_t saturating_int32(double value) noexcept;
std::optional<std::int32_t> saturating_int32(const std::optional<double>& value) noexcept;

}  // namespace velkora::app::v16
