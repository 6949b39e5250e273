#include "server/metrics_recorder.hpp"

#include "infrastructure/metrics/metrics.hpp"
#include "shared/logging/log.hpp"

#include <mutex>

namespace velkora::server {

infra::metrics::Registry& metrics_recorder() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        (void)infra::metrics::Registry::global();
        log::Logger("server").info("📊 Prometheus metrics recorder installed");
    });
    return infra::metrics::Registry::global();
}

}  // namespace velkora::server
