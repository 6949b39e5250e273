/*
 * Gathers the route tables of the command modules into one list on the first call and keeps it for
 * the life of the program, so the returned span stays valid.
 */
#include "interfaces/http/modules/commands/handler_support.hpp"

namespace velkora::http::commands {

std::span<const RouteDecl<CommandAppState>> command_routes() {
    static const std::vector<RouteDecl<CommandAppState>> routes = [] {
        std::vector<RouteDecl<CommandAppState>> all;
        for (auto part : {&remote_control_routes, &device_model_routes, &smart_charging_routes, &firmware_and_list_routes})
            for (auto& route : part()) all.push_back(std::move(route));
        return all;
    }();
    return routes;
}

}  // namespace velkora::http::commands
