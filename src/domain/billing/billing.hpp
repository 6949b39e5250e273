#pragma once
// The bill of one charging session. It lives in the billing columns of the session's
// transaction row; the Transaction record itself carries no money.
#include "shared/text/enum_text.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace velkora::domain {

enum class BillingStatus { Pending, Calculated, Invoiced, Paid, Failed };

constexpr auto enum_names(BillingStatus) {
    using enum BillingStatus;
    using N = shared::EnumName<BillingStatus>;
    return std::array{N{Pending, "Pending"}, N{Calculated, "Calculated"}, N{Invoiced, "Invoiced"},
                      N{Paid, "Paid"}, N{Failed, "Failed"}};
}

inline std::string_view to_string(BillingStatus s) { return shared::enum_name(s); }
inline std::optional<BillingStatus> parse_billing_status(std::string_view text) {
    return shared::parse_enum<BillingStatus>(text);
}

// Energy and money in 64 bits, so that every plausible session's bill fits (see kMaxPricePerKwh).
struct BillingUpdate {
    std::int32_t transaction_id = 0;
    std::int64_t energy_wh = 0;
    std::int64_t energy_cost = 0;  // minor currency units, like the three below
    std::int64_t time_cost = 0;
    std::int64_t session_fee = 0;
    std::int64_t total_cost = 0;
    std::string currency;
    std::int64_t duration_seconds = 0;
    BillingStatus billing_status = BillingStatus::Pending;

    bool operator==(const BillingUpdate&) const = default;
};

// What one billed session adds to its connector's lifetime and shift counters.
struct ConnectorCharge {
    std::string charge_point_id;
    std::int32_t connector_id = 0;
    std::int64_t energy_wh = 0;
    std::int64_t amount = 0;  // minor currency units
};

}  // namespace velkora::domain
