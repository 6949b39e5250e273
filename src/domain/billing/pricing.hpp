#pragma once
// The price of a stopped session at its connector's price: energy × price / 1000, truncated.
#include "domain/billing/billing.hpp"
#include "domain/charge_point/charge_point.hpp"
#include "domain/transaction/transaction.hpp"
#include "shared/errors/result.hpp"

#include <cstdint>
#include <string>

namespace velkora::domain {

// What every bill of this server follows beside its connector's price, read from the configuration
// once at start (StorageSettings) and handed to the storage that makes the bills. Nothing in it is
// configurable yet: a server-wide rule (a fee per session, say) is a member here, mapped from its
// setting in StorageSettings::from and applied in price_session.
struct BillingRules {
    friend bool operator==(const BillingRules&, const BillingRules&) = default;
};

struct PricedSession {
    BillingUpdate bill;      // status Calculated; time cost and session fee 0
    ConnectorCharge charge;  // what the connector's counters gain
    std::int64_t price_per_kwh = 0;
    // The meter went backwards: billed as 0 Wh; the raw difference for the warning.
    std::optional<std::int64_t> negative_energy_wh;
    std::int64_t meter_start = 0;
    std::int64_t meter_stop = 0;
};

// The energy a session delivered from its two readings: stop − start, and 0 for a meter that went
// backwards (it never gives money back). The one rule for billed, stored and counted energy.
std::int64_t delivered_energy_wh(std::int64_t meter_start, std::int64_t meter_stop);

// Energy × price / 1000 in minor units, truncated; Validation "Billing amount out of range for
// transaction {id}" when the amount does not fit the stored 64 bits (a price stored past
// kMaxPricePerKwh by hand).
shared::Result<std::int64_t> energy_amount(std::int32_t transaction_id, std::int64_t energy_wh,
                                           std::int64_t price_per_kwh);

// Validation "Cannot calculate billing for active transaction" for a session not stopped;
// Validation "Billing amount out of range for transaction {id}" when the figures overflow.
shared::Result<PricedSession> price_session(const Transaction& transaction, const ConnectorPricing& pricing,
                                            const BillingRules& rules);

}  // namespace velkora::domain
