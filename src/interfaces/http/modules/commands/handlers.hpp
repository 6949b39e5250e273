#pragma once
// The station command endpoints under "/api/v1/charge-points/{charge_point_id}/": each sends one
// OCPP command to a connected station and answers with the station's reply in the envelope.
// Every request takes the same road: body or query first (the HTTP layer's plain rejections),
// then 404 for a station without a live session, then the handler's own checks, then the
// dispatcher (version choice, latency metric), then the answer; a CommandError is a 500.
#include "interfaces/http/middleware/auth_middleware.hpp"
#include "interfaces/http/router/router.hpp"

#include <memory>

namespace velkora::app {
class ChargePointService;
class ChargingProfileRecords;
class CommandDispatcher;
class DeviceReportStore;
class SessionRegistry;
class TransactionAdminService;
}  // namespace velkora::app

namespace velkora::http::commands {

struct CommandAppState {
    std::shared_ptr<app::SessionRegistry> registry;
    std::shared_ptr<app::CommandDispatcher> dispatcher;
    std::shared_ptr<app::ChargePointService> charge_point_service;
    std::shared_ptr<app::DeviceReportStore> device_report_store;
    // The remote stop's transaction lookup and completion.
    std::shared_ptr<app::TransactionAdminService> transactions;
    std::shared_ptr<app::ChargingProfileRecords> charging_profiles;
};

using StateRef = std::shared_ptr<const CommandAppState>;
using Reply = boost::asio::awaitable<Response>;

// Remote control.
Reply remote_start(StateRef state, Request& request);
Reply remote_stop(StateRef state, Request& request);
Reply reset_charge_point(StateRef state, Request& request);
Reply unlock(StateRef state, Request& request);
Reply change_avail(StateRef state, Request& request);
Reply trigger_msg(StateRef state, Request& request);
Reply clear_auth_cache(StateRef state, Request& request);
Reply data_transfer_handler(StateRef state, Request& request);
Reply get_transaction_status(StateRef state, Request& request);

// Configuration keys, device model, reports, monitoring.
Reply get_config(StateRef state, Request& request);
Reply change_config(StateRef state, Request& request);
Reply get_variables(StateRef state, Request& request);
Reply set_variables(StateRef state, Request& request);
Reply request_base_report(StateRef state, Request& request);
Reply get_device_report(StateRef state, Request& request);
Reply set_variable_monitoring_handler(StateRef state, Request& request);
Reply set_monitoring_base_handler(StateRef state, Request& request);
Reply clear_variable_monitoring_handler(StateRef state, Request& request);

// Smart charging.
Reply set_charging_profile(StateRef state, Request& request);
Reply list_charging_profiles(StateRef state, Request& request);
Reply clear_charging_profile(StateRef state, Request& request);
Reply get_charging_profiles_handler(StateRef state, Request& request);
Reply get_composite_schedule(StateRef state, Request& request);

// Firmware, diagnostics, local authorization lists.
Reply update_firmware(StateRef state, Request& request);
Reply get_diagnostics(StateRef state, Request& request);
Reply send_local_list(StateRef state, Request& request);
Reply get_local_list_ver(StateRef state, Request& request);

// The routes, behind authentication (viewers may only read). Nested under
// "/api/v1/charge-points".
Router command_routes(CommandAppState state, AuthState auth);

}  // namespace velkora::http::commands
