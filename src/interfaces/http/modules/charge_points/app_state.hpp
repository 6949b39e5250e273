#pragma once
// What the station, connector, password, pricing and counter handlers share: the service that
// changes stations and the live sessions.
#include <memory>

namespace velkora::app {
class SessionRegistry;
class StationAdminService;
}  // namespace velkora::app

namespace velkora::http::charge_points {

struct AppState {
    std::shared_ptr<app::StationAdminService> stations;
    std::shared_ptr<app::SessionRegistry> registry;
};

}  // namespace velkora::http::charge_points
