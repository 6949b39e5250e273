#pragma once
// What the station, connector, password, pricing and counter handlers share: stored data, the
// live sessions, and the pool that runs bcrypt off the runtime threads.
#include <memory>

namespace velkora::domain {
class RepositoryProvider;
}
namespace velkora::app {
class SessionRegistry;
}
namespace velkora::shared {
class BlockingPool;
}

namespace velkora::http::charge_points {

struct AppState {
    std::shared_ptr<domain::RepositoryProvider> repositories;
    std::shared_ptr<app::SessionRegistry> registry;
    std::shared_ptr<shared::BlockingPool> blocking;
};

using AppStateRef = std::shared_ptr<const AppState>;

}  // namespace velkora::http::charge_points
