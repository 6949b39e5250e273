#pragma once
// One charging session. Billing columns (tariff, costs, billing status) are not part of this
// record: billing reads and writes them through its own repository.
#include "shared/text/enum_text.hpp"
#include "shared/time/rfc3339.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace velkora::domain {

using shared::UtcTime;

enum class TransactionStatus { Active, Completed, Failed };

constexpr auto enum_names(TransactionStatus) {
    using enum TransactionStatus;
    using N = shared::EnumName<TransactionStatus>;
    return std::array{N{Active, "Active"}, N{Completed, "Completed"}, N{Failed, "Failed"}};
}

// The kind of charging limit attached to a transaction; `limit_value` is in kWh (energy),
// major currency units (amount) or percent (soc).
enum class LimitType { Energy, Amount, Soc };

constexpr auto enum_names(LimitType) {
    using enum LimitType;
    using N = shared::EnumName<LimitType>;
    return std::array{N{Energy, "energy"}, N{Amount, "amount"}, N{Soc, "soc"}};
}

inline std::string_view to_string(TransactionStatus s) { return shared::enum_name(s); }
inline std::string_view to_string(LimitType t) { return shared::enum_name(t); }
inline std::optional<TransactionStatus> parse_transaction_status(std::string_view text) {
    return shared::parse_enum<TransactionStatus>(text);
}
// "energy", "amount" or "soc" (exact, lower case).
inline std::optional<LimitType> parse_limit_type(std::string_view text) {
    return shared::parse_enum<LimitType>(text);
}

// Registers and energy are whole Wh in 64 bits: a lifetime register passes 2^31 Wh in a few years.
struct Transaction {
    std::int32_t id = 0;
    std::string charge_point_id;
    std::int32_t connector_id = 0;
    std::string id_tag;
    std::int64_t meter_start = 0;  // Wh; nothing while `start_reading_pending`
    std::optional<std::int64_t> meter_stop;
    UtcTime started_at{};
    std::optional<UtcTime> stopped_at;
    std::optional<std::string> stop_reason;
    TransactionStatus status = TransactionStatus::Active;
    std::optional<std::int64_t> last_meter_value;  // Wh
    std::optional<double> current_power_w;
    std::optional<std::int32_t> current_soc;  // percent
    std::optional<UtcTime> last_meter_update;
    std::optional<LimitType> limit_type;
    std::optional<double> limit_value;
    std::optional<std::string> external_order_id;
    // The OCPP 2.0.1 station's own id of the transaction (transactionInfo.transactionId).
    std::optional<std::string> station_transaction_id;
    // A 2.0.1 session that started without an energy reading: its start is the first reading that
    // arrives for it (never register zero), and until then it shows no consumed energy.
    bool start_reading_pending = false;

    // The start reading when it is known.
    std::optional<std::int64_t> known_start() const {
        return start_reading_pending ? std::nullopt : std::optional(meter_start);
    }
    // The energy delivered up to the latest reading (the stop's, else the last meter value) from a
    // known start; none without either. Negative when the meter ran backwards.
    std::optional<std::int64_t> consumed_wh() const;

    // A running transaction started now.
    static Transaction create(std::int32_t id, std::string charge_point_id, std::int32_t connector_id,
                              std::string id_tag, std::int64_t meter_start);

    // Ends the transaction now with this reading and reason (none: the station gave none),
    // whatever its current status (a repeated stop overwrites the stop data).
    void stop(std::int64_t meter_stop, std::optional<std::string> reason);

    bool operator==(const Transaction&) const = default;
};

}  // namespace velkora::domain
