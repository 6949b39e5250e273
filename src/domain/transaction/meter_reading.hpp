#pragma once
// A session's live readings and what storing them may change: an energy register read as whole
// Wh, taken as the start of a session that has none yet, and never moved backwards.
#include "domain/transaction/transaction.hpp"

#include <cstdint>
#include <optional>

namespace velkora::domain {

// The largest energy register reading taken as plausible: more than a megawatt charger delivers
// running for a century. A higher reading is a fault of the station, never a bill.
inline constexpr std::int64_t kMaxRegisterWh = 1'000'000'000'000;

// Live readings of a session; an absent one keeps what is stored.
struct MeterReading {
    std::optional<std::int64_t> last_meter_value{};  // Wh
    std::optional<double> current_power_w{};
    std::optional<std::int32_t> current_soc{};  // percent
    // The reading the station took when the session began (a Transaction.Begin sample): the start
    // of a session whose start is not known yet.
    std::optional<std::int64_t> start_wh{};

    bool operator==(const MeterReading&) const = default;
};

// What storing a reading changes on a session as stored.
struct ReadingChange {
    MeterReading stored;                // as written: the energy left out when it ran backwards
    std::optional<std::int64_t> start{};  // the pending start taken now
    // The energy reading ran backwards: the stored reading it is below (not stored).
    std::optional<std::int64_t> below{};
};

// The start of a session still without one is its Begin reading, else this first energy
// reading; the energy reading is stored only when it is not below the stored one (the last meter
// value, else the start).
ReadingChange plan_reading(const Transaction& session, const MeterReading& reading);

}  // namespace velkora::domain
