#include "application/charging/handlers/ocpp_v201/meter_readings.hpp"

#include <cmath>

namespace velkora::app::v201 {

namespace msg = shared::ocpp::v201;

namespace {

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
    if (!std::isfinite(sample.value)) return std::nullopt;
    return sample.value;
}

MeterReadings extract_meter_readings(std::span<const msg::MeterValue> meter_values,
                                     const UnhandledMeasurand& on_unhandled) {
    return collect_meter_readings(meter_values, [&](const msg::SampledValue& sample) -> std::optional<Sample> {
        const auto value = sample_value(sample);
        if (!value) return std::nullopt;
        const auto measurand = sample.measurand.value_or(msg::MeasurandEnum::Energy_Active_Import_Register);
        const auto& unit = sample.unit_of_measure ? sample.unit_of_measure->unit : std::nullopt;
        switch (measurand) {
            case msg::MeasurandEnum::Energy_Active_Import_Register:
                return Sample{Sample::Kind::energy, energy_in_wh(*value, unit)};
            case msg::MeasurandEnum::Power_Active_Import: return Sample{Sample::Kind::power, power_in_w(*value, unit)};
            case msg::MeasurandEnum::SoC: return Sample{Sample::Kind::soc, *value};
            default:
                if (on_unhandled) on_unhandled(msg::to_string(measurand), *value);
                return std::nullopt;
        }
    });
}

}  // namespace velkora::app::v201
