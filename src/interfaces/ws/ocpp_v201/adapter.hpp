#pragma once
// The OCPP 2.0.1 adapter and its factory.
#include "interfaces/ws/version_adapter.hpp"

namespace velkora::ws {

using V201InboundAdapter = InboundAdapter<domain::OcppVersion::V201>;
using V201AdapterFactory = AdapterFactory<domain::OcppVersion::V201>;

}  // namespace velkora::ws
