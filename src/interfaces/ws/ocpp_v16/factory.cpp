/*
 * Bundles the four shared services into one V16Services value and hands the handler maker built
 * from it to the adapter factory, which calls that maker with the charge point id each time it
 * creates an adapter.
 */
#include "interfaces/ws/ocpp_v16/factory.hpp"

#include "application/charging/handlers/ocpp_v16/ocpp_v16_handler.hpp"

namespace velkora::ws {

std::shared_ptr<V16AdapterFactory> create_v16_adapter_factory(std::shared_ptr<app::ChargePointService> charge_points,
                                                              std::shared_ptr<app::BillingService> billing,
                                                              std::shared_ptr<app::CommandSender> commands,
                                                              std::shared_ptr<app::EventBus> events) {
    return std::make_shared<V16AdapterFactory>(app::make_v16_handler_maker(
        app::V16Services{std::move(charge_points), std::move(billing), std::move(commands), std::move(events)}));
}

}  // namespace velkora::ws
