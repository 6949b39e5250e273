#pragma once
// The OCPP 1.6 adapter and its factory.
#include "interfaces/ws/version_adapter.hpp"

namespace velkora::ws {

using V16InboundAdapter = InboundAdapter<domain::OcppVersion::V16>;
using V16AdapterFactory = AdapterFactory<domain::OcppVersion::V16>;

}  // namespace velkora::ws
