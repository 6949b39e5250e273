#pragma once
// The bill of a session, kept in the billing columns of its transaction row.
#include "domain/billing/billing.hpp"
#include "domain/billing/pricing.hpp"
#include "domain/repositories/async_result.hpp"
#include "domain/transaction/transaction.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::domain {

// Which reading a stop closes the session at.
enum class StopReading {
    given,        // `meter_stop`
    last_stored,  // the stored stop reading, else the last meter value, else the start reading
    start,        // the start reading: nothing delivered
};

struct StopRequest {
    // 0: the latest session of `charge_point_id` named `station_transaction_id`; when that id
    // names none, the Active session on `connector_id` that carries no station id. None found
    // changes nothing (no error).
    std::int32_t transaction_id = 0;
    std::int64_t meter_stop = 0;
    std::optional<std::string> stop_reason{};  // none: the station gave none
    StopReading reading = StopReading::given;
    // The station's reading from when the session began (a Transaction.Begin sample): the start of
    // a session that has none yet. Without it such a session starts at its stop reading.
    std::optional<std::int64_t> start_wh{};
    // Set: only a session of this station is stopped (another station's is NotFound).
    std::optional<std::string> charge_point_id{};
    std::optional<std::string> station_transaction_id{};
    std::optional<std::int32_t> connector_id{};
    // The station's own final reading: a session that a remote stop or a forced stop closed
    // early at a lower reading is raised to it (bill and counters by the difference only). It is
    // taken once: a later stop of that session changes nothing.
    bool final_reading = false;
};

// The stop reasons with which the server closes a session early, before the station's own stop:
// the completion of an accepted remote stop, and the operator's forced stop.
inline constexpr std::string_view kRemoteStopReason = "RemoteStop";
inline constexpr std::string_view kForceStopReason = "ForceStop";

// What a stop changed.
enum class StopEffect {
    none,     // stopped before, nothing to raise: nothing written
    stopped,  // the Active session was stopped now
    raised,   // a session closed early got the station's higher final reading
};

struct StopAndBillOutcome {
    Transaction transaction;                           // as stored after the call
    bool stopped_now = false;                          // false: stopped before (raised or nothing written)
    StopEffect effect = StopEffect::none;
    std::int64_t energy_wh = 0;                        // stored energy after the call, never negative
    std::int64_t previous_meter_stop = 0;              // raised: the reading it was closed at
    bool final_reading_taken = false;                  // a session closed early got the station's final reading now
    std::optional<PricedSession> billed;               // the bill this call wrote
    std::optional<shared::DomainError> billing_error;  // stopped now, but no bill could be made
};

class BillingRepository {
public:
    virtual ~BillingRepository() = default;

    // None when there is no such transaction or it has no bill yet (no total or no status).
    virtual AsyncResult<std::optional<BillingUpdate>> get_billing(std::int32_t transaction_id) = 0;

    // Stops an Active session (server time, status Completed) and bills it at its connector's
    // price in one database transaction: stop, bill and connector counters are stored, or (on a
    // storage failure) none. A connector the station never announced is added for it. A session
    // stopped before is left as it is (no bill), unless `final_reading` raises it. When the bill
    // cannot be made (no such station, figures out of range) the stop is stored and
    // billing_error says why. NotFound Transaction/id for an unknown transaction.
    virtual AsyncResult<StopAndBillOutcome> stop_and_bill(StopRequest request);
    // Ids of stopped sessions that have no bill, oldest first.
    virtual AsyncResult<std::vector<std::int32_t>> find_unbilled_stopped();
    // Bills a stopped session left without a bill, as stop_and_bill bills (a missing connector
    // added); none when it has a bill already or is not stopped.
    // NotFound Transaction/id for an unknown transaction.
    virtual AsyncResult<std::optional<PricedSession>> bill_stopped(std::int32_t transaction_id);
};

}  // namespace velkora::domain
