/*
 * The services move into a lambda that the factory keeps; they stay const there, so every call can
 * reuse them.
 */
#include "interfaces/ws/ocpp_v201/factory.hpp"

namespace velkora::ws {

std::shared_ptr<V201AdapterFactory> create_v201_adapter_factory(app::V201Services services) {
    return std::make_shared<V201AdapterFactory>([services = std::move(services)](const std::string& charge_point_id) {
        return app::make_ocpp_handler_v201(charge_point_id, services);
    });
}

}  // namespace velkora::ws
