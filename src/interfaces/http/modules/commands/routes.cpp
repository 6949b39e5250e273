#include "interfaces/http/modules/commands/handlers.hpp"

namespace velkora::http::commands {

namespace {

template <Reply (*Fn)(StateRef, Request&)>
Handler bind(const StateRef& state) {
    return [state](Request& r) { return Fn(state, r); };
}

}  // namespace

Router command_routes(CommandAppState state, AuthState auth) {
    const StateRef s = std::make_shared<const CommandAppState>(std::move(state));
    Router routes;
    routes.post("/{charge_point_id}/remote-start", bind<remote_start>(s));
    routes.post("/{charge_point_id}/remote-stop", bind<remote_stop>(s));
    routes.post("/{charge_point_id}/reset", bind<reset_charge_point>(s));
    routes.post("/{charge_point_id}/unlock-connector", bind<unlock>(s));
    routes.post("/{charge_point_id}/change-availability", bind<change_avail>(s));
    routes.post("/{charge_point_id}/trigger-message", bind<trigger_msg>(s));
    routes.post("/{charge_point_id}/clear-cache", bind<clear_auth_cache>(s));
    routes.post("/{charge_point_id}/data-transfer", bind<data_transfer_handler>(s));
    routes.post("/{charge_point_id}/transaction-status", bind<get_transaction_status>(s));
    routes.get("/{charge_point_id}/configuration", bind<get_config>(s));
    routes.put("/{charge_point_id}/configuration", bind<change_config>(s));
    routes.post("/{charge_point_id}/variables/get", bind<get_variables>(s));
    routes.post("/{charge_point_id}/variables/set", bind<set_variables>(s));
    routes.post("/{charge_point_id}/report", bind<request_base_report>(s));
    routes.get("/{charge_point_id}/report", bind<get_device_report>(s));
    routes.post("/{charge_point_id}/monitoring/set", bind<set_variable_monitoring_handler>(s));
    routes.post("/{charge_point_id}/monitoring/base", bind<set_monitoring_base_handler>(s));
    routes.post("/{charge_point_id}/monitoring/clear", bind<clear_variable_monitoring_handler>(s));
    routes.post("/{charge_point_id}/charging-profile/set", bind<set_charging_profile>(s));
    routes.get("/{charge_point_id}/charging-profiles", bind<list_charging_profiles>(s));
    routes.post("/{charge_point_id}/charging-profile/clear", bind<clear_charging_profile>(s));
    routes.post("/{charge_point_id}/charging-profiles/request", bind<get_charging_profiles_handler>(s));
    routes.post("/{charge_point_id}/composite-schedule", bind<get_composite_schedule>(s));
    routes.post("/{charge_point_id}/firmware/update", bind<update_firmware>(s));
    routes.post("/{charge_point_id}/diagnostics", bind<get_diagnostics>(s));
    routes.post("/{charge_point_id}/local-list", bind<send_local_list>(s));
    routes.get("/{charge_point_id}/local-list-version", bind<get_local_list_ver>(s));
    routes.layer(auth_middleware(std::move(auth)));
    return routes;
}

}  // namespace velkora::http::commands
