/*
 * Reduces a message's samples to one reading of each kind, then shapes and reports the result.
 * ReadingsBuilder::add sorts samples into tracks, end_meter_value must follow each meter value so
 * that its phases are summed, and readings() then takes each track's total or, failing that, its
 * phase sum. stored() narrows these for the session. warn_reading_below and consumed_by_reading
 * compare the reading sent with the session after the write.
 */
#include "application/charging/handlers/meter_readings.hpp"

#include "shared/logging/log.hpp"

#include <cmath>
#include <fmt/format.h>
#include <limits>

namespace velkora::app {

namespace {

const log::Logger kReadingLog("ocpp");

bool plausible_register(double wh) {
    return std::isfinite(wh) && wh >= 0 && wh <= static_cast<double>(domain::kMaxRegisterWh);
}

std::optional<std::int64_t> whole_wh(const std::optional<double>& wh) {
    if (!wh) return std::nullopt;
    return static_cast<std::int64_t>(*wh);  // plausible: within 64 bits; truncates toward zero
}

}  // namespace

// Each assignment overwrites, so the last sample of a phase wins within a meter value.
void ReadingsBuilder::Track::add(const Sample& sample) {
    switch (sample.phase) {
        case Sample::Phase::total: total = sample.value; break;
        case Sample::Phase::line1: line[0] = sample.value; break;
        case Sample::Phase::line2: line[1] = sample.value; break;
        case Sample::Phase::line3: line[2] = sample.value; break;
        case Sample::Phase::other: break;
    }
}

void ReadingsBuilder::Track::end_meter_value() {
    // Stays empty when the meter value had no line phases, so that an earlier phase_sum is kept
    // rather than replaced by 0.
    std::optional<double> sum;
    for (auto& phase : line) {
        if (phase) sum = sum.value_or(0) + *phase;
        phase.reset();
    }
    if (sum) phase_sum = sum;
}

void ReadingsBuilder::add(const Sample& sample) {
    // Energy is checked first, so a NaN or infinite register is remembered for the warning instead
    // of being dropped silently by the check below.
    if (sample.kind == Sample::Kind::energy && (!plausible_register(sample.value))) {
        if (!implausible_energy_) implausible_energy_ = sample.value;
        return;
    }
    // Only power and state of charge can still be non-finite here; a NaN soc would otherwise be
    // stored as 0 by saturating_int32.
    if (!std::isfinite(sample.value)) return;
    switch (sample.kind) {
        case Sample::Kind::energy: (sample.session_begin ? start_energy_ : energy_).add(sample); break;
        case Sample::Kind::power: power_.add(sample); break;
        case Sample::Kind::soc: soc_.add(sample); break;
    }
}

void ReadingsBuilder::end_meter_value() {
    for (Track* track : {&energy_, &start_energy_, &power_, &soc_}) track->end_meter_value();
}

MeterReadings ReadingsBuilder::readings() const {
    MeterReadings out{.power_w = power_.value(), .soc = soc_.value(), .implausible_energy_wh = implausible_energy_};
    // A sum of plausible phases can still pass a register.
    for (auto [track, reading] : {std::pair{&energy_, &out.energy_wh}, std::pair{&start_energy_, &out.start_energy_wh}}) {
        const auto value = track->value();
        if (!value) continue;
        if (plausible_register(*value)) {
            *reading = value;
        } else if (!out.implausible_energy_wh) {
            // Only the first implausible value is kept, and one found by add() takes precedence
            // over a sum.
            out.implausible_energy_wh = value;
        }
    }
    return out;
}

domain::MeterReading MeterReadings::stored() const {
    return domain::MeterReading{.last_meter_value = whole_wh(energy_wh),
                                .current_power_w = power_w,
                                .current_soc = saturating_int32(soc),
                                .start_wh = whole_wh(start_energy_wh)};
}

std::int32_t saturating_int32(double value) noexcept {
    // NaN fails both bounds below, so it must be caught before the cast, which is undefined for
    // it.
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);  // truncates toward zero
}

std::optional<std::int32_t> saturating_int32(const std::optional<double>& value) noexcept {
    if (!value) return std::nullopt;
    return saturating_int32(*value);
}

void warn_implausible_energy(std::string_view log_prefix, std::string_view charge_point_id,
                             const MeterReadings& readings) {
    if (!readings.implausible_energy_wh) return;
    // As text: a non-finite number has no JSON form.
    kReadingLog.with(log::Level::warn, fmt::format("{}Implausible energy reading not stored", log_prefix),
                     {{"charge_point_id", charge_point_id},
                      {"energy_wh", fmt::format("{}", *readings.implausible_energy_wh)}});
}

void warn_reading_below(std::string_view log_prefix, std::string_view charge_point_id,
                        const domain::Transaction& stored, const std::optional<std::int64_t>& sent) {
    // After the write, an equal last_meter_value means the session already holds the sent reading,
    // so there is nothing to report.
    if (!sent || stored.last_meter_value == sent) return;
    kReadingLog.with(log::Level::warn, fmt::format("{}Energy reading below the stored one not stored", log_prefix),
                     {{"charge_point_id", charge_point_id},
                      {"transaction_id", stored.id},
                      {"energy_wh", *sent},
                      {"stored_wh", stored.last_meter_value.value_or(stored.meter_start)}});
}

std::optional<double> consumed_by_reading(const domain::Transaction& stored, const std::optional<std::int64_t>& sent) {
    const auto start = stored.known_start();
    // A stored value other than the sent one means this reading was not taken, so it yields no
    // figure. A start of 1000 and a stored 4500 give 3500.0, in Wh.
    if (!sent || !start || stored.last_meter_value != sent) return std::nullopt;
    return static_cast<double>(*sent - *start);
}

}  // namespace velkora::app
