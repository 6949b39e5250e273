#pragma once
// The one way a charging session is stopped, whoever stops it (the station's StopTransaction or
// Ended event, the completion of an accepted remote stop, the operator's forced stop): the
// conditional stop, its bill and the connector counters as one writer job, then the road's log
// lines, TransactionBilled and TransactionStopped, in that order. Each road brings its reading
// rule, its reason and its own log texts.
#include "application/charging/services/billing.hpp"
#include "domain/storage/billing.hpp"
#include "shared/time/rfc3339.hpp"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velkora::domain::storage {
class Store;
}

namespace velkora::app {

class EventBus;

// The log lines of one road around a stop, each called at most once: `stopped` for a session
// stopped now, then `billed` with its bill (right after the bill's own line, log_billed) or
// `unbilled` with why it has none.
struct StopLogLines {
    std::function<void(const StopAndBillResult&)> stopped;
    std::function<void(const StopAndBillResult&, const BillingResult&)> billed;
    std::function<void(const StopAndBillResult&, const std::string& why)> unbilled;
    // The info line of a session raised to the station's final reading.
    std::string_view raised = "Final meter reading completed the stopped transaction";
};

// The billing lines of the station's own stops: INFO `billed` and ERROR `failed`.
StopLogLines station_billing_lines(std::string_view billed, std::string_view failed);

struct SessionStopRequest {
    domain::StopRequest stop;
    shared::UtcTime time;  // the stop's time in its events
    // TransactionStopped's id tag, or the session's own with `id_tag_of_session`.
    std::optional<std::string> id_tag{};
    bool id_tag_of_session = false;
    std::optional<std::string> reason;  // TransactionStopped's reason
    // TransactionStopped carries the stored energy also when the session could not be billed
    // (otherwise it then carries 0).
    bool energy_without_bill = false;
};

class SessionStop {
public:
    SessionStop(BillingService& billing, EventBus& events) : billing_(billing), events_(events) {}

    // Stops (or raises) the session and announces what changed; a repeated stop announces
    // nothing. The error of the writer job, after the billing retries, is returned unlogged.
    boost::asio::awaitable<shared::Result<StopAndBillResult>> stop(SessionStopRequest request,
                                                                   const StopLogLines& lines);

    EventBus& events() { return events_; }

private:
    BillingService& billing_;
    EventBus& events_;
};

// The station accepted a remote stop: the session of that station is closed at once at the last
// reading held (the station's own stop later raises it to its final reading) and billed. Only an
// Active transaction of this station is closed, and only once.
boost::asio::awaitable<void> complete_remote_stop(SessionStop& stops, domain::storage::Store& repositories,
                                                  const std::string& charge_point_id, std::int32_t transaction_id);

// The operator closes a stuck session: zero energy whatever meter data arrived, billed, and its
// connector Available again. The station is not told; its own final reading later completes the
// session, as after a remote stop.
struct ForceStopResult {
    enum class Kind { stopped, not_found, already_stopped };
    Kind kind = Kind::stopped;
    domain::Transaction transaction{};  // stopped: as stored; already stopped: as found
};
boost::asio::awaitable<shared::Result<ForceStopResult>> force_stop(SessionStop& stops,
                                                                   domain::storage::Store& repositories,
                                                                   std::int32_t transaction_id);

}  // namespace velkora::app
