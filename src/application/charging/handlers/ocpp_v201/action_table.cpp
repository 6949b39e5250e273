#include "application/charging/handlers/ocpp_v201/action_table.hpp"

#include "application/charging/handlers/ocpp_v201/actions.hpp"
#include "application/charging/handlers/ocpp_v201/request_reader.hpp"
#include "application/charging/handlers/route.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>
#include <limits>
#include <utility>

namespace velkora::app::v201 {

namespace {

// Some stations leave the boot reason out although the schema requires it.
void complete_boot_reason(Json& payload) {
    if (payload.is_object() && !payload.contains("reason")) payload["reason"] = "PowerUp";
}

std::span<const Route<Handler>> routes() {
    static const std::array table{
        route<msg::AuthorizeRequest>(&handle_authorize),
        route<msg::BootNotificationRequest>(&handle_boot_notification,
                                            {.failure_log = "V201: Failed to deserialize BootNotificationRequest",
                                             .prepare = &complete_boot_reason}),
        route<msg::DataTransferRequest>(&handle_data_transfer),
        route<msg::FirmwareStatusNotificationRequest>(&handle_firmware_status_notification),
        route<msg::HeartbeatRequest>(&handle_heartbeat, {.prepare = Handler::kPolicy.heartbeat_payload}),
        route<msg::MeterValuesRequest>(&handle_meter_values),
        route<msg::NotifyEventRequest>(&handle_notify_event),
        route<msg::NotifyMonitoringReportRequest>(&handle_notify_monitoring_report),
        route<msg::NotifyReportRequest>(&handle_notify_report),
        route<msg::ReportChargingProfilesRequest>(&handle_report_charging_profiles),
        route<msg::SecurityEventNotificationRequest>(&handle_security_event_notification),
        route<msg::StatusNotificationRequest>(&handle_status_notification),
        route<msg::TransactionEventRequest>(&handle_transaction_event),
    };
    return table;
}

// Sorted, for a binary search.
constexpr auto kCsmsToCsActions = std::to_array<std::string_view>({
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
});
static_assert(std::ranges::is_sorted(kCsmsToCsActions));

// Station messages that we do not act on and whose answer has no required member. A station that
// got an error for one would retry it or report the central system as faulty. Sorted.
constexpr std::array<std::string_view, 7> kAcknowledgedStationMessages{
    "ClearedChargingLimit",
    "LogStatusNotification",
    "NotifyChargingLimit",
    "NotifyCustomerInformation",
    "NotifyDisplayMessages",
    "PublishFirmwareStatusNotification",
    "ReservationStatusUpdate",
};
static_assert(std::ranges::is_sorted(kAcknowledgedStationMessages));

}  // namespace

bool is_central_system_action(std::string_view action) noexcept {
    return std::ranges::binary_search(kCsmsToCsActions, action);
}

bool is_station_action(std::string_view action) noexcept {
    return find_route<Handler>(routes(), action) != nullptr;
}

namespace {

// What an action no route takes is; the one place to change what an unrouted action gets.
Handler::Unrouted unrouted_kind(std::string_view action) {
    if (is_central_system_action(action)) return Handler::Unrouted::central_system_action;
    if (std::ranges::binary_search(kAcknowledgedStationMessages, action)) return Handler::Unrouted::acknowledged;
    return Handler::Unrouted::unknown;
}

}  // namespace

boost::asio::awaitable<CallAnswer> Handler::handle_call(std::string_view action, const Json& payload) {
    if (const auto* found = find_route<Handler>(routes(), action)) {
        auto answer = co_await found->run(*this, payload);
        co_return answer;
    }
    co_return answer_unrouted(action, unrouted_kind(action));
}

}  // namespace velkora::app::v201
