#pragma once
// The one bill plan of a stop: from the session as stored, the stop and the connector's price to
// what the row, its bill and the connector counters become. Pure; the store only applies it.
#include "domain/billing/pricing.hpp"
#include "domain/storage/billing.hpp"
#include "domain/transaction/transaction.hpp"
#include "shared/errors/result.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace velkora::domain {

// A session as a stop finds it stored.
struct StoredSession {
    Transaction session;
    std::optional<std::int64_t> billed_total;  // the stored bill's total; none: no bill yet
    bool final_reading_taken = false;          // the station's final reading after an early close
};

// Which bill a change asks for.
enum class BillKind {
    none,
    first,  // the session's first: written only while it has none, one session counted
    again,  // over the bill it has: the counters gain the difference to what they counted
};

// What a stop changes on the row, before its bill.
struct StopChange {
    StopEffect effect = StopEffect::none;
    Transaction session;             // as it is to be stored
    bool take_final_reading = false; // mark the final reading taken
    bool start_taken = false;        // the session's pending start is set now
    std::int64_t previous_meter_stop = 0;  // raised: the reading it was closed at
    BillKind bill = BillKind::none;
    ConnectorCharge counted_before{};  // again: what the counters hold of it
};

// The stop of `stored` by `request` at server time `now`. A stop that names another station's
// session is NotFound Transaction/id. An Active session is stopped at the reading the request
// chose (stored energy never negative) and billed first; one without a start reading starts at
// the request's start reading, else at its stop reading (never at register zero), and a remote or
// forced stop before any reading leaves its start to the station's final reading. A session a remote stop or a
// forced stop closed early takes the station's final reading once: the first one is taken (a
// higher one raises it, billed again), later ones change nothing. Every other stop changes nothing.
shared::Result<StopChange> plan_stop(const StoredSession& stored, const StopRequest& request, shared::UtcTime now);

// A stopped session left without a bill (stored by an older version, or its bill had failed):
// billed first at its stored readings; nothing when it has a bill or is not stopped.
StopChange plan_missing_bill(const StoredSession& stored);

// The bill a change asks for at the connector's price: the bill columns and, in its charge, what
// the counters gain. Validation "Billing amount out of range for transaction {id}" when the
// figures do not fit.
shared::Result<PricedSession> plan_bill(const StopChange& change, const ConnectorPricing& pricing,
                                        const BillingRules& rules);

}  // namespace velkora::domain
