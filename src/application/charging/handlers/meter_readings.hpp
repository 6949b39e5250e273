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

// One sampled value as a version reads it: which reading it is, in Wh, W or percent.
struct Sample {
    enum class Kind { energy, power, soc } kind;
    double value = 0;
};

// The readings of a message's meter values, for both versions: `read(sample)` gives each sampled
// value as a Sample, or none to skip it (no number, or a measurand we do not keep); in message
// order, the last sample of each kind wins.
template <class MeterValues, class ReadSample>
MeterReadings collect_meter_readings(const MeterValues& meter_values, ReadSample read) {
    MeterReadings readings;
    for (const auto& meter_value : meter_values) {
        for (const auto& sampled : meter_value.sampled_value) {
            const std::optional<Sample> sample = read(sampled);
            if (!sample) continue;
            switch (sample->kind) {
                case Sample::Kind::energy: readings.energy_wh = sample->value; break;
                case Sample::Kind::power: readings.power_w = sample->value; break;
                case Sample::Kind::soc: readings.soc = sample->value; break;
            }
        }
    }
    return readings;
}

// Whole Wh or percent as stored: truncated toward zero, saturated to 32 bits, NaN is 0.
std::int32_t saturating_int32(double value) noexcept;
std::optional<std::int32_t> saturating_int32(const std::optional<double>& value) noexcept;

}  // namespace velkora::app
