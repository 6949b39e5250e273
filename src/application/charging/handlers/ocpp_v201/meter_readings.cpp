/*
 * Turns 2.0.1 meter values into the readings kept for a session. Each sample is first scaled by
 * its power of ten, then sorted by measurand, and energy and power are brought to Wh and W by
 * their unit text. Samples that give no value or no kept kind are left out of the collection.
 */
#include "application/charging/handlers/ocpp_v201/meter_readings.hpp"

#include <cmath>

namespace velkora::app::v201 {

namespace msg = shared::ocpp::v201;

namespace {

// Only `text` is folded, so `lower` must be given in lower case already: "kWh" matches "kwh", but
// nothing with a letter would match "kWh" passed here.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) noexcept {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char folded = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (folded != lower[i]) return false;
    }
    return true;
}

}  // namespace

double energy_in_wh(double value, const std::optional<std::string>& unit) noexcept {
    return unit && equals_ignoring_ascii_case(*unit, "kwh") ? value * 1000.0 : value;
}

double power_in_w(double value, const std::optional<std::string>& unit) noexcept {
    return unit && equals_ignoring_ascii_case(*unit, "kw") ? value * 1000.0 : value;
}

std::optional<double> sample_value(const msg::SampledValue& sample) noexcept {
    // NaN and infinities stop here, so they reach neither the readings nor the callback.
    if (!std::isfinite(sample.value)) return std::nullopt;
    const auto multiplier = sample.unit_of_measure ? sample.unit_of_measure->multiplier.value_or(0) : 0;
    if (multiplier == 0) return sample.value;
    // A power of ten as the standard scales values: 10^multiplier; one past a double's range is no value.
    const double scaled = sample.value * std::pow(10.0, static_cast<double>(multiplier));
    // 1.5 with multiplier 3 gives 1500, while 1e300 with multiplier 10 overflows to infinity and
    // is dropped. A very negative multiplier only shrinks the value towards 0, which is kept.
    if (!std::isfinite(scaled)) return std::nullopt;
    return scaled;
}

MeterReadings extract_meter_readings(std::span<const msg::MeterValue> meter_values,
                                     const UnhandledMeasurand& on_unhandled) {
    return collect_meter_readings(meter_values, [&](const msg::SampledValue& sample) -> std::optional<Sample> {
        const auto value = sample_value(sample);
        if (!value) return std::nullopt;
        const auto measurand = sample.measurand.value_or(msg::MeasurandEnum::Energy_Active_Import_Register);
        // The conditional makes a temporary optional, and binding it to the reference keeps it
        // alive to the end of the lambda.
        const auto& unit = sample.unit_of_measure ? sample.unit_of_measure->unit : std::nullopt;
        const auto phase = sample_phase(sample.phase);
        switch (measurand) {
            case msg::MeasurandEnum::Energy_Active_Import_Register:
                // The multiplier is already in `*value`, so both scalings add up: 1.5 with
                // multiplier 3 and unit kWh becomes 1500000 Wh.
                return Sample{.kind = Sample::Kind::energy,
                              .value = energy_in_wh(*value, unit),
                              .phase = phase,
                              .session_begin = sample.context == msg::ReadingContextEnum::Transaction_Begin};
            case msg::MeasurandEnum::Power_Active_Import:
                return Sample{.kind = Sample::Kind::power, .value = power_in_w(*value, unit), .phase = phase};
            case msg::MeasurandEnum::SoC: return Sample{.kind = Sample::Kind::soc, .value = *value, .phase = phase};
            default:
                // The callback gets the value after the multiplier but without any unit
                // conversion; an empty callback is skipped, as calling it would throw.
                if (on_unhandled) on_unhandled(msg::to_string(measurand), *value);
                return std::nullopt;
        }
    });
}

}  // namespace velkora::app::v201
