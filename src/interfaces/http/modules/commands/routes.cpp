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
    routes.layer(auth_middleware(std::move(auth)));
    return routes;
}

}  // namespace velkora::http::commands
