#pragma once
// The readings of 1.6 sampled values (texts with a unit enumeration).
#include "application/charging/handlers/meter_readings.hpp"
#include "shared/ocpp/v16/messages.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velkora::app::v16 {

// A sampled value's text as a decimal number ("12.5", "-3", "1e3", "+7"); none otherwise.
std::optional<double> parse_sample_value(std::string_view text);

// The readings by the shared rule (meter_readings.hpp); a missing measurand is the energy
// register; kWh and kW are scaled to Wh and W. Samples whose text is no number are skipped; other
// measurands are logged as unhandled (with `charge_point_id`).
MeterReadings read_meter_readings(const std::vector<shared::ocpp::v16::MeterValue>& meter_values,
                                  std::string_view charge_point_id);

}  // namespace velkora::app::v16
