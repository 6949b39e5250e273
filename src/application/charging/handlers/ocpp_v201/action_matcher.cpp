/*
 * Routes a 2.0.1 CALL to its action handler by name and holds the helpers those handlers use to
 * refuse or convert payload members. The matcher looks in the handler table first, then in the
 * list of actions meant for the other direction, and whatever is in neither is unknown. Only the
 * first case runs a handler; the other two log and answer with a refusal. The conversion helpers
 * give an error text that starts with the member path, which refuse_payload can log and wrap into
 * a refusal.
 */
#include "application/charging/handlers/ocpp_v201/common.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace velkora::app {

namespace asio = boost::asio;

namespace {

// The action is a view, so it must point to text that outlives the table; the string literals
// below do.
struct ActionEntry {
    std::string_view action;
    v201::ActionHandler handler;
};

constexpr std::array kActions{
    ActionEntry{"Authorize", &v201::handle_authorize},
    ActionEntry{"BootNotification", &v201::handle_boot_notification},
    ActionEntry{"DataTransfer", &v201::handle_data_transfer},
    ActionEntry{"FirmwareStatusNotification", &v201::handle_firmware_status_notification},
    ActionEntry{"Heartbeat", &v201::handle_heartbeat},
    ActionEntry{"MeterValues", &v201::handle_meter_values},
    ActionEntry{"NotifyEvent", &v201::handle_notify_event},
    ActionEntry{"NotifyMonitoringReport", &v201::handle_notify_monitoring_report},
    ActionEntry{"NotifyReport", &v201::handle_notify_report},
    ActionEntry{"ReportChargingProfiles", &v201::handle_report_charging_profiles},
    ActionEntry{"SecurityEventNotification", &v201::handle_security_event_notification},
    ActionEntry{"StatusNotification", &v201::handle_status_notification},
    ActionEntry{"TransactionEvent", &v201::handle_transaction_event},
};

// Sorted, for a binary search.
constexpr std::array<std::string_view, 39> kCsmsToCsActions{
    "CancelReservation",
    "CertificateSigned",
    "ChangeAvailability",
    "ClearCache",
    "ClearChargingProfile",
    "ClearDisplayMessage",
    "ClearVariableMonitoring",
    "CostUpdated",
    "CustomerInformation",
    "DeleteCertificate",
    "GetBaseReport",
    "GetChargingProfiles",
    "GetCompositeSchedule",
    "GetDisplayMessages",
    "GetInstalledCertificateIds",
    "GetLocalListVersion",
    "GetLog",
    "GetMonitoringReport",
    "GetReport",
    "GetTransactionStatus",
    "GetVariables",
    "InstallCertificate",
    "PublishFirmware",
    "RequestStartTransaction",
    "RequestStopTransaction",
    "ReserveNow",
    "Reset",
    "SendLocalList",
    "SetChargingProfile",
    "SetDisplayMessage",
    "SetMonitoringBase",
    "SetMonitoringLevel",
    "SetNetworkProfile",
    "SetVariableMonitoring",
    "SetVariables",
    "TriggerMessage",
    "UnlockConnector",
    "UnpublishFirmware",
    "UpdateFirmware",
};
// Binary search misses entries in an unsorted list, so a name inserted out of order stops the
// build here.
static_assert(std::ranges::is_sorted(kCsmsToCsActions));
// The matcher searches this table linearly, so its result does not depend on this order.
static_assert(std::ranges::is_sorted(kActions, {}, &ActionEntry::action));

}  // namespace

// The match is exact and case-sensitive: "Reset" is found, "reset" is not.
bool is_csms_to_cs_action(std::string_view action) noexcept {
    return std::ranges::binary_search(kCsmsToCsActions, action);
}

// The action and payload are only referenced, so the caller must keep both alive until the awaited
// call has finished.
asio::awaitable<CallAnswer> v201_action_matcher(OcppHandlerV201& handler, std::string_view action,
                                                const nlohmann::json& payload) {
    const auto* entry = std::ranges::find(kActions, action, &ActionEntry::action);
    // A handler's own refusal passes through unchanged.
    if (entry != kActions.end()) co_return co_await entry->handler(handler, payload);

    // Tells a known action sent the wrong way from an unknown one: "Reset" gets NotSupported, a
    // misspelt "Resett" gets NotImplemented.
    if (is_csms_to_cs_action(action)) {
        v201::kLog.with(log::Level::warn, "V201: Received CSMS→CS action from charging station (protocol error)",
                        {{"charge_point_id", handler.charge_point_id()}, {"action", action}});
        co_return std::unexpected(CallRefusal{
            "NotSupported", fmt::format("{} is sent by the central system, not by a charging station", action)});
    }
    v201::kLog.with(log::Level::error, "Unknown OCPP 2.0.1 action",
                    {{"charge_point_id", handler.charge_point_id()}, {"action", action}});
    co_return std::unexpected(CallRefusal{"NotImplemented", fmt::format("Unknown action: {}", action)});
}

namespace v201 {

// The error text is logged before it is moved into the refusal; the other way round, the log line
// could lose it.
CallRefusal refuse_payload(const OcppHandlerV201& handler, std::string_view failure_message, std::string error) {
    kLog.with(log::Level::error, failure_message, {{"charge_point_id", handler.charge_point_id()}, {"error", error}});
    return CallRefusal{std::string(kFormatViolation), std::move(error)};
}

// The error repeats the member path, the refused text and the parser's reason, so the log line
// alone shows which member failed.
std::expected<UtcTime, std::string> read_time(std::string_view path, const std::string& text) {
    auto time = shared::parse_rfc3339(text);
    if (!time) return std::unexpected(fmt::format("{}: invalid date-time \"{}\": {}", path, text, time.error()));
    return *time;
}

// The range is checked before the cast, since narrowing would silently change a larger value:
// 2147483647 passes, 2147483648 and -1 are refused.
std::expected<std::int32_t, std::string> read_id(std::string_view path, std::int64_t value) {
    if (value < 0 || value > std::numeric_limits<std::int32_t>::max()) {
        return std::unexpected(fmt::format("{}: {} is out of range 0 to 2147483647", path, value));
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace v201

}  // namespace velkora::app
