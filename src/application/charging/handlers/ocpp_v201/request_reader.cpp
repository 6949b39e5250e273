/*
 * Checks that the ids in parsed 2.0.1 requests fit 0 to 2147483647. Each overload passes its ids,
 * in a fixed order, through one checker and returns the first problem as text that starts with the
 * member's path, or nothing when all fit.
 */
#include "application/charging/handlers/ocpp_v201/request_reader.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <limits>

namespace velkora::app::v201 {

namespace {

// Collects the first problem; later checks are skipped once one is found.
class IdChecker {
public:
    // `path` is a callable, so the text of an indexed path is formatted only for an id that fails.
    template <class Path>
    IdChecker& id(const Path& path, std::int64_t value) {
        if (!problem_ && (value < 0 || value > std::numeric_limits<std::int32_t>::max())) {
            problem_ = fmt::format("{}: {} is out of range 0 to 2147483647", path(), value);
        }
        return *this;
    }
    // Moves the text out, so it is to be called once, after the last check.
    std::optional<std::string> result() { return std::move(problem_); }

private:
    std::optional<std::string> problem_;
};

// Wraps a fixed name as such a callable; it holds only a view, so the name must outlive the check.
auto named(std::string_view path) {
    return [path] { return path; };
}

}  // namespace

std::optional<std::string> check_request(const msg::MeterValuesRequest& r) {
    return IdChecker{}.id(named("evseId"), r.evse_id).result();
}

std::optional<std::string> check_request(const msg::StatusNotificationRequest& r) {
    return IdChecker{}.id(named("evseId"), r.evse_id).result();
}

std::optional<std::string> check_request(const msg::TransactionEventRequest& r) {
    IdChecker checker;
    // An absent `evse` has no id to check and passes.
    if (r.evse) checker.id(named("evse.id"), r.evse->id);
    return checker.result();
}

std::optional<std::string> check_request(const msg::NotifyEventRequest& r) {
    IdChecker checker;
    for (std::size_t i = 0; i < r.event_data.size(); ++i) {
        // An id of -1 in the second event gives "eventData[1].eventId: -1 is out of range 0 to
        // 2147483647".
        checker.id([i] { return fmt::format("eventData[{}].eventId", i); }, r.event_data[i].event_id);
    }
    return checker.result();
}

std::optional<std::string> check_request(const msg::NotifyReportRequest& r) {
    IdChecker checker;
    checker.id(named("requestId"), r.request_id);
    // Without report data, `requestId` is the only id to judge.
    if (!r.report_data) return checker.result();
    for (std::size_t i = 0; i < r.report_data->size(); ++i) {
        const auto& evse = (*r.report_data)[i].component.evse;
        if (!evse) continue;
        checker.id([i] { return fmt::format("reportData[{}].component.evse.id", i); }, evse->id);
        // The connector is optional within an EVSE, so it is checked only when given.
        if (evse->connector_id) {
            checker.id([i] { return fmt::format("reportData[{}].component.evse.connectorId", i); },
                       *evse->connector_id);
        }
    }
    return checker.result();
}

}  // namespace velkora::app::v201
