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
    routes.post("/{charge_point_id}/remote-start", scope::charge_points_write, bind<remote_start>(s));
    routes.post("/{charge_point_id}/remote-stop", scope::charge_points_write, bind<remote_stop>(s));
    routes.post("/{charge_point_id}/reset", scope::charge_points_write, bind<reset_charge_point>(s));
    routes.post("/{charge_point_id}/unlock-connector", scope::charge_points_write, bind<unlock>(s));
    routes.post("/{charge_point_id}/change-availability", scope::charge_points_write, bind<change_avail>(s));
    routes.post("/{charge_point_id}/trigger-message", scope::charge_points_write, bind<trigger_msg>(s));
    routes.post("/{charge_point_id}/clear-cache", scope::charge_points_write, bind<clear_auth_cache>(s));
    routes.post("/{charge_point_id}/data-transfer", scope::charge_points_write, bind<data_transfer_handler>(s));
    routes.post("/{charge_point_id}/transaction-status", scope::transactions_read, bind<get_transaction_status>(s));
    routes.get("/{charge_point_id}/configuration", scope::configuration_read, bind<get_config>(s));
    routes.put("/{charge_point_id}/configuration", scope::configuration_write, bind<change_config>(s));
    routes.post("/{charge_point_id}/variables/get", scope::configuration_read, bind<get_variables>(s));
    routes.post("/{charge_point_id}/variables/set", scope::configuration_write, bind<set_variables>(s));
    routes.post("/{charge_point_id}/report", scope::configuration_read, bind<request_base_report>(s));
    routes.get("/{charge_point_id}/report", scope::configuration_read, bind<get_device_report>(s));
    routes.post("/{charge_point_id}/monitoring/set", scope::configuration_write, bind<set_variable_monitoring_handler>(s));
    routes.post("/{charge_point_id}/monitoring/base", scope::configuration_write, bind<set_monitoring_base_handler>(s));
    routes.post("/{charge_point_id}/monitoring/clear", scope::configuration_write, bind<clear_variable_monitoring_handler>(s));
    routes.post("/{charge_point_id}/charging-profile/set", scope::configuration_write, bind<set_charging_profile>(s));
    routes.get("/{charge_point_id}/charging-profiles", scope::configuration_read, bind<list_charging_profiles>(s));
    routes.post("/{charge_point_id}/charging-profile/clear", scope::configuration_write, bind<clear_charging_profile>(s));
    routes.post("/{charge_point_id}/charging-profiles/request", scope::configuration_read, bind<get_charging_profiles_handler>(s));
    routes.post("/{charge_point_id}/composite-schedule", scope::configuration_read, bind<get_composite_schedule>(s));
    routes.post("/{charge_point_id}/firmware/update", scope::configuration_write, bind<update_firmware>(s));
    routes.post("/{charge_point_id}/diagnostics", scope::configuration_write, bind<get_diagnostics>(s));
    routes.post("/{charge_point_id}/local-list", scope::configuration_write, bind<send_local_list>(s));
    routes.get("/{charge_point_id}/local-list-version", scope::configuration_read, bind<get_local_list_ver>(s));
    routes.layer(auth_middleware(std::move(auth)));
    return routes;
}

}  // namespace velkora::http::commands
