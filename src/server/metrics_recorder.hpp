#pragma once
// The process-wide Prometheus recorder: installed by the first server start of the process and
// reused, with the values it has gathered, by every later one.
namespace velkora::shared::metrics {
class Registry;
}

namespace velkora::server {

// Installs the recorder on the first call (logging that once, also when starts overlap).
shared::metrics::Registry& metrics_recorder();

}  // namespace velkora::server
