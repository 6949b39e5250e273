/*
 * Checks the integers of parsed requests of both OCPP versions against the 32-bit range. Each
 * overload chains its members through one `Checker`, which keeps the first problem found, and
 * returns that text or nothing when all fit. The order of the calls therefore decides which member
 * is named when several are wrong. The two versions differ in wording, and 2.0.1 ids must not be
 * negative.
 */
#include "application/charging/handlers/request_reader.hpp"

#include "shared/ocpp/v16/messages.hpp"
#include "shared/ocpp/v201/messages.hpp"

#include <fmt/format.h>

#include <concepts>
#include <cstdint>
#include <limits>

namespace velkora::app {

namespace v16 = shared::ocpp::v16;
namespace v201 = shared::ocpp::v201;

namespace {

// Both bounds are 64-bit so that values are compared before any narrowing: 2147483648 is seen as
// too large instead of wrapping to a negative number.
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// Collects the first problem; later checks are skipped once one is found.
class Checker {
public:
    // 1.6 wording: "<path>: integer out of range".
    Checker& int32(std::string_view path, std::int64_t value, std::int64_t min = kInt32Min) {
        if (!problem_ && (value < min || value > kInt32Max)) problem_ = fmt::format("{}: integer out of range", path);
        return *this;
    }
    // An absent value passes. A plain integer matches the overload above exactly, so the call with
    // `*value` goes there and does not come back here.
    Checker& int32(std::string_view path, const std::optional<std::int64_t>& value) {
        return value ? int32(path, *value) : *this;
    }
    // Zero is allowed and -1 is not; the other 1.6 members checked here may be negative.
    Checker& connector_id(std::int64_t value) { return int32("connectorId", value, 0); }

    // 2.0.1 wording: "<path>: <value> is out of range 0 to 2147483647"; `path` is made only then.
    template <class Path>
        requires std::invocable<const Path&>
    Checker& id(const Path& path, std::int64_t value) {
        // Testing `problem_` first keeps the earliest problem and spares the formatting of later
        // paths.
        if (!problem_ && (value < 0 || value > kInt32Max)) {
            problem_ = fmt::format("{}: {} is out of range 0 to {}", path(), value, kInt32Max);
        }
        return *this;
    }
    Checker& id(std::string_view path, std::int64_t value) {
        // The lambda meets the `invocable` constraint and so selects the template; a plain name
        // cannot be called and lands in this overload.
        return id([path] { return path; }, value);
    }

    // Moves the text out, so it ends a chain and is called once. Being returned by value, it
    // outlives a temporary `Checker{}`.
    std::optional<std::string> result() { return std::move(problem_); }

private:
    std::optional<std::string> problem_;
};

}  // namespace

std::optional<std::string> check_request(const v16::StatusNotificationRequest& r) {
    return Checker{}.connector_id(r.connector_id).result();
}

std::optional<std::string> check_request(const v16::StartTransactionRequest& r) {
    // A request with `connectorId` -1 and `meterStart` 3000000000 is refused with "connectorId:
    // integer out of range" alone.
    return Checker{}
        .connector_id(r.connector_id)
        .int32("meterStart", r.meter_start)
        .int32("reservationId", r.reservation_id)
        .result();
}

std::optional<std::string> check_request(const v16::MeterValuesRequest& r) {
    return Checker{}.connector_id(r.connector_id).int32("transactionId", r.transaction_id).result();
}

std::optional<std::string> check_request(const v16::StopTransactionRequest& r) {
    // Neither member passes a lower bound of its own, so negative values down to -2147483648 are
    // accepted.
    return Checker{}.int32("meterStop", r.meter_stop).int32("transactionId", r.transaction_id).result();
}

std::optional<std::string> check_request(const v201::MeterValuesRequest& r) {
    return Checker{}.id("evseId", r.evse_id).result();
}

std::optional<std::string> check_request(const v201::StatusNotificationRequest& r) {
    return Checker{}.id("evseId", r.evse_id).result();
}

std::optional<std::string> check_request(const v201::TransactionEventRequest& r) {
    Checker checker;
    // `evse` may be absent, and then the request passes with nothing checked.
    if (r.evse) checker.id("evse.id", r.evse->id);
    return checker.result();
}

std::optional<std::string> check_request(const v201::NotifyEventRequest& r) {
    Checker checker;
    for (std::size_t i = 0; i < r.event_data.size(); ++i) {
        // The index counts from 0, so a bad id in the third event is reported as
        // "eventData[2].eventId". The lambda runs within the call, if at all, so its copy of `i`
        // is current.
        checker.id([i] { return fmt::format("eventData[{}].eventId", i); }, r.event_data[i].event_id);
    }
    return checker.result();
}

std::optional<std::string> check_request(const v201::NotifyReportRequest& r) {
    Checker checker;
    checker.id("requestId", r.request_id);
    // Report data is optional; `requestId` has been checked by now and its result still has to be
    // returned.
    if (!r.report_data) return checker.result();
    for (std::size_t i = 0; i < r.report_data->size(); ++i) {
        const auto& evse = (*r.report_data)[i].component.evse;
        // A component without an EVSE has no ids, and the loop goes on to the next entry.
        if (!evse) continue;
        checker.id([i] { return fmt::format("reportData[{}].component.evse.id", i); }, evse->id);
        // After a bad `evse.id` this check still runs but changes nothing, so the EVSE is the one
        // reported.
        if (evse->connector_id) {
            checker.id([i] { return fmt::format("reportData[{}].component.evse.connectorId", i); },
                       *evse->connector_id);
        }
    }
    return checker.result();
}

}  // namespace velkora::app
