#include "application/charging/handlers/ocpp_v16/action_table.hpp"

#include "application/charging/handlers/ocpp_v16/actions.hpp"
#include "application/charging/handlers/ocpp_v16/request_reader.hpp"
#include "application/charging/handlers/route.hpp"

#include <algorithm>
#include <array>
#include <span>

namespace velkora::app::v16 {

namespace {

std::span<const Route<Handler>> routes() {
    static const std::array table{
        route<ocpp::AuthorizeRequest>(&handle_authorize),
        route<ocpp::BootNotificationRequest>(&handle_boot_notification,
                                             {.failure_log = "Failed to deserialize BootNotificationRequest"}),
        route<ocpp::DataTransferRequest>(&handle_data_transfer),
        route<ocpp::DiagnosticsStatusNotificationRequest>(&handle_diagnostics_status_notification),
        route<ocpp::FirmwareStatusNotificationRequest>(&handle_firmware_status_notification),
        route<ocpp::HeartbeatRequest>(&handle_heartbeat, {.prepare = Handler::kPolicy.heartbeat_payload}),
        route<ocpp::MeterValuesRequest>(&handle_meter_values),
        route<ocpp::SecurityEventNotificationRequest>(&handle_security_event_notification),
        route<ocpp::StartTransactionRequest>(&handle_start_transaction),
        route<ocpp::StatusNotificationRequest>(&handle_status_notification),
        route<ocpp::StopTransactionRequest>(&handle_stop_transaction),
    };
    return table;
}

constexpr auto kCentralSystemActions = std::to_array<std::string_view>({
    "Reset",
    "ClearCache",
    "ReserveNow",
    "SendLocalList",
    "GetDiagnostics",
    "TriggerMessage",
    "UpdateFirmware",
    "UnlockConnector",
    "GetConfiguration",
    "CancelReservation",
    "ChangeAvailability",
    "SetChargingProfile",
    "ChangeConfiguration",
    "GetLocalListVersion",
    "ClearChargingProfile",
    "GetCompositeSchedule",
    "RemoteStopTransaction",
    "RemoteStartTransaction",
});

}  // namespace

bool is_central_system_action(std::string_view action) noexcept {
    return std::ranges::find(kCentralSystemActions, action) != kCentralSystemActions.end();
}

bool is_station_action(std::string_view action) noexcept {
    return find_route<Handler>(routes(), action) != nullptr;
}

boost::asio::awaitable<CallAnswer> Handler::handle_call(std::string_view action, const nlohmann::json& payload) {
    if (const auto* found = find_route<Handler>(routes(), action)) {
        auto answer = co_await found->run(*this, payload);
        co_return answer;
    }
    co_return answer_unrouted(action, is_central_system_action(action) ? Unrouted::central_system_action
                                                                       : Unrouted::unknown);
}

}  // namespace velkora::app::v16
