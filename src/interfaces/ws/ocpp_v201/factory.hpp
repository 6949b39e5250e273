#pragma once
// The 2.0.1 adapter factory of a server start: every new 2.0.1 connection gets its own
// OcppHandlerV201 over the shared services.
#include "application/charging/handlers/ocpp_v201/handler.hpp"
#include "interfaces/ws/ocpp_v201/adapter.hpp"

#include <memory>

namespace velkora::ws {

std::shared_ptr<V201AdapterFactory> create_v201_adapter_factory(app::V201Services services);

}  // namespace velkora::ws
