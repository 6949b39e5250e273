#include "application/charging/handlers/ocpp_v16/action_table.hpp"

#include "application/charging/handlers/ocpp_v16/actions.hpp"
#include "shared/logging/log.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <utility>

namespace velkora::app {

namespace {

const log::Logger kLog("ocpp");

constexpr std::array<std::pair<std::string_view, v16::ActionHandler>, 11> kActions{{
    {"Authorize", &v16::handle_authorize},
    {"BootNotification", &v16::handle_boot_notification},
    {"DataTransfer", &v16::handle_data_transfer},
    {"DiagnosticsStatusNotification", &v16::handle_diagnostics_status_notification},
    {"FirmwareStatusNotification", &v16::handle_firmware_status_notification},
    {"Heartbeat", &v16::handle_heartbeat},
    {"MeterValues", &v16::handle_meter_values},
    {"SecurityEventNotification", &v16::handle_security_event_notification},
    {"StartTransaction", &v16::handle_start_transaction},
    {"StatusNotification", &v16::handle_status_notification},
    {"StopTransaction", &v16::handle_stop_transaction},
}};

constexpr std::array<std::string_view, 18> kCentralSystemActions{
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
};

v16::ActionHandler find_handler(std::string_view action) noexcept {
    const auto it = std::ranges::find(kActions, action, &std::pair<std::string_view, v16::ActionHandler>::first);
    return it == kActions.end() ? nullptr : it->second;
}

}  // namespace

bool is_cs_to_cp_action(std::string_view action) noexcept {
    return std::ranges::find(kCentralSystemActions, action) != kCentralSystemActions.end();
}

bool is_v16_station_action(std::string_view action) noexcept { return find_handler(action) != nullptr; }

boost::asio::awaitable<V16Answer> v16_action_matcher(std::string_view action, const nlohmann::json& payload,
                                                     const OcppHandlerV16& handler) {
    if (auto run = find_handler(action)) co_return co_await run(handler, payload);

    if (is_cs_to_cp_action(action)) {
        kLog.with(log::Level::warn, "Received CS→CP action from charge point (protocol error)",
                  {{"charge_point_id", handler.charge_point_id()}, {"action", action}});
        co_return std::unexpected(
            V16CallError{"NotSupported", fmt::format("{} is sent by the central system, not by a charge point", action)});
    }
    kLog.with(log::Level::error, "Unknown OCPP 1.6 action",
              {{"charge_point_id", handler.charge_point_id()}, {"action", action}});
    co_return std::unexpected(V16CallError{"NotImplemented", fmt::format("Unknown action: {}", action)});
}

}  // namespace velkora::app
