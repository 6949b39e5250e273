/*
 * Turns the text samples of 1.6 meter values into numeric readings. The reader hands a callback to
 * the shared collect_meter_readings; the callback parses a sample, fills in the default measurand
 * and scales the value, or gives none so that the sample adds nothing.
 */
#include "application/charging/handlers/ocpp_v16/meter_readings.hpp"

#include "shared/logging/log.hpp"

#include <charconv>

namespace velkora::app::v16 {

namespace ocpp = shared::ocpp::v16;

namespace {
const log::Logger kReadingsLog("ocpp");
}  // namespace

// The plus sign is dropped only when no second sign follows, so "+7" gives 7 while "+-3" stays
// whole and is refused instead of being read as -3.
std::optional<double> parse_sample_value(std::string_view text) {
    // from_chars refuses a leading '+', which decimal texts may carry.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "12.5kWh" stops at the k and gives none, as do an empty text
    // and a number too large for a double.
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

MeterReadings read_meter_readings(const std::vector<ocpp::MeterValue>& meter_values, std::string_view charge_point_id) {
    return collect_meter_readings(meter_values, [&](const ocpp::SampledValue& sample) -> std::optional<Sample> {
        const auto value = parse_sample_value(sample.value);
        if (!value) return std::nullopt;
        const auto measurand = sample.measurand.value_or(ocpp::Measurand::Energy_Active_Import_Register);
        const auto phase = sample_phase(sample.phase);
        switch (measurand) {
            case ocpp::Measurand::Energy_Active_Import_Register:
                // Only an explicit kWh is scaled: 1.5 kWh becomes 1500, while 1500 with another
                // unit or none stays 1500.
                return Sample{.kind = Sample::Kind::energy,
                              .value = sample.unit == ocpp::UnitOfMeasure::kWh ? *value * 1000.0 : *value,
                              .phase = phase,
                              .session_begin = sample.context == ocpp::ReadingContext::Transaction_Begin};
            case ocpp::Measurand::Power_Active_Import:
                return Sample{.kind = Sample::Kind::power,
                              .value = sample.unit == ocpp::UnitOfMeasure::kW ? *value * 1000.0 : *value,
                              .phase = phase};
            case ocpp::Measurand::SoC: return Sample{.kind = Sample::Kind::soc, .value = *value, .phase = phase};
            // Logged after parsing, so a sample whose text is no number never gets here.
            default:
                kReadingsLog.with(log::Level::info, "Unhandled measurand",
                                  {{"charge_point_id", charge_point_id},
                                   {"measurand", ocpp::to_string(measurand)},
                                   {"value", *value}});
                return std::nullopt;
        }
    });
}

}  // namespace velkora::app::v16
