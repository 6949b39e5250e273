#pragma once
// The 1.6 adapter factory of a server start: each new 1.6 connection gets an adapter whose
// handler is a fresh OcppHandlerV16 over the shared services.
#include "interfaces/ws/ocpp_v16/adapter.hpp"

#include <memory>

namespace velkora::app {
class BillingService;
class ChargePointService;
class CommandSender;
class EventBus;
}  // namespace velkora::app

namespace velkora::ws {

std::shared_ptr<V16AdapterFactory> create_v16_adapter_factory(std::shared_ptr<app::ChargePointService> charge_points,
                                                              std::shared_ptr<app::BillingService> billing,
                                                              std::shared_ptr<app::CommandSender> commands,
                                                              std::shared_ptr<app::EventBus> events);

}  // namespace velkora::ws
