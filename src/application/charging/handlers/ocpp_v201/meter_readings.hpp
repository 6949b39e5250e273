#pragma once
// The readings of 2.0.1 sampled values (decimal numbers with a unit text).
#include "application/charging/handlers/meter_readings.hpp"
#include "shared/ocpp/v201/messages.hpp"

#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace velkora::app::v201 {

// "kWh" in any ASCII letter case scales by 1000; any other or no unit means Wh.
double energy_in_wh(double value, const std::optional<std::string>& unit) noexcept;
// "kW" in any ASCII letter case scales by 1000; any other or no unit means W.
double power_in_w(double value, const std::optional<std::string>& unit) noexcept;

// A sample's decimal value as a float, scaled by 10^`unitOfMeasure.multiplier` (0 without one);
// none for a value with no finite float form.
std::optional<double> sample_value(const shared::ocpp::v201::SampledValue& sample) noexcept;

// Told about each sample of a measurand other than the three kept (measurand text, value).
using UnhandledMeasurand = std::function<void(std::string_view, double)>;

// A sample without measurand counts as "Energy.Active.Import.Register".
MeterReadings extract_meter_readings(std::span<const shared::ocpp::v201::MeterValue> meter_values,
                                     const UnhandledMeasurand& on_unhandled = {});

}  // namespace velkora::app::v201
