#pragma once
// What the station, connector, password, pricing and counter handlers share: the service that
// changes stations, the live sessions and the stored data the plain reads and resets run on.
#include <memory>

namespace velkora::app {
class SessionRegistry;
class StationAdminService;
}  // namespace velkora::app
namespace velkora::domain::storage {
class Store;
}

namespace velkora::http::charge_points {

struct AppState {
    std::shared_ptr<app::StationAdminService> stations;
    std::shared_ptr<app::SessionRegistry> registry;
    std::shared_ptr<const domain::storage::Store> storage;
};

}  // namespace velkora::http::charge_points
