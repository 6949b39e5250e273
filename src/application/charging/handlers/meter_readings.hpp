#pragma once
// What a meter reading tells about a session, in either version: the energy register, the active
// power and the state of charge, in Wh, W and percent. Each version reads its sampled values into
// Samples (units and scale applied); one rule picks the readings of a message:
// - a sample without a phase is the station's total; one with a phase never replaces a total;
// - without a total, the line phases (L1, L2, L3, or L1-N …) of the last meter value that had
//   them add up to it; neutral and line-to-line samples are never added;
// - of the totals, the last one in the message wins;
// - an energy reading taken when the session began (context Transaction.Begin) is kept apart, as
//   the start of a session that has none: it is never the message's latest reading;
// - an energy value that is not a finite number, is negative or is beyond a register
//   (domain::kMaxRegisterWh) is no reading; the first one is kept for the station's warning.
#include "domain/transaction/meter_reading.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace velkora::app {

struct MeterReadings {
    std::optional<double> energy_wh{};
    std::optional<double> power_w{};
    std::optional<double> soc{};                    // percent
    std::optional<double> start_energy_wh{};        // from Transaction.Begin samples
    std::optional<double> implausible_energy_wh{};  // the first energy value that is no reading

    bool operator==(const MeterReadings&) const = default;

    // The readings as a session stores them: whole Wh (truncated toward zero) and percent.
    domain::MeterReading stored() const;
};

// One sampled value as a version reads it: which reading it is, in Wh, W or percent.
struct Sample {
    enum class Kind { energy, power, soc } kind;
    double value = 0;
    enum class Phase { total, line1, line2, line3, other } phase = Phase::total;
    bool session_begin = false;  // context Transaction.Begin
};

// Gathers one message's samples, meter value by meter value.
class ReadingsBuilder {
public:
    void add(const Sample& sample);
    void end_meter_value();
    MeterReadings readings() const;

private:
    // One kind of reading: the last total, and the line phases of the meter value being read and
    // of the last one that had any.
    struct Track {
        std::optional<double> total;
        std::optional<double> line[3];
        std::optional<double> phase_sum;

        void add(const Sample& sample);
        void end_meter_value();
        std::optional<double> value() const { return total ? total : phase_sum; }
    };

    Track energy_, start_energy_, power_, soc_;
    std::optional<double> implausible_energy_;
};

// The readings of a message's meter values, for both versions: `read(sample)` gives each sampled
// value as a Sample, or none to skip it (no number, or a measurand we do not keep).
template <class MeterValues, class ReadSample>
MeterReadings collect_meter_readings(const MeterValues& meter_values, ReadSample read) {
    ReadingsBuilder builder;
    for (const auto& meter_value : meter_values) {
        for (const auto& sampled : meter_value.sampled_value) {
            if (const std::optional<Sample> sample = read(sampled)) builder.add(*sample);
        }
        builder.end_meter_value();
    }
    return builder.readings();
}

// A line phase by its OCPP name ("L1", "L2-N" …): the line it measures; total for none.
template <class PhaseEnum>
Sample::Phase sample_phase(const std::optional<PhaseEnum>& phase) {
    if (!phase) return Sample::Phase::total;
    switch (*phase) {
        case PhaseEnum::L1:
        case PhaseEnum::L1_N: return Sample::Phase::line1;
        case PhaseEnum::L2:
        case PhaseEnum::L2_N: return Sample::Phase::line2;
        case PhaseEnum::L3:
        case PhaseEnum::L3_N: return Sample::Phase::line3;
        default: return Sample::Phase::other;
    }
}

// Percent as stored: truncated toward zero, saturated to 32 bits, NaN is 0.
std::int32_t saturating_int32(double value) noexcept;
std::optional<std::int32_t> saturating_int32(const std::optional<double>& value) noexcept;

// One WARN for the station when its message carried an energy value that is no reading.
void warn_implausible_energy(std::string_view log_prefix, std::string_view charge_point_id,
                             const MeterReadings& readings);

// One WARN for the station when its energy reading was not stored because it is below the
// session's stored one (`sent`: what the message carried; `stored`: the session after the write).
void warn_reading_below(std::string_view log_prefix, std::string_view charge_point_id,
                        const domain::Transaction& stored, const std::optional<std::int64_t>& sent);

// The energy the session delivered by this message's reading, when that reading was stored and
// the session's start is known; none otherwise (nothing is published from an unknown start).
std::optional<double> consumed_by_reading(const domain::Transaction& stored, const std::optional<std::int64_t>& sent);

}  // namespace velkora::app
