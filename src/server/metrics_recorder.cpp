/*
 * Gives access to the global metrics registry; `call_once` makes overlapping first callers wait
 * until one of them has fetched and logged it.
 */
#include "server/metrics_recorder.hpp"

#include "shared/metrics/metrics.hpp"
#include "shared/logging/log.hpp"

#include <mutex>

namespace velkora::server {

shared::metrics::Registry& metrics_recorder() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        (void)shared::metrics::Registry::global();
        log::Logger("server").info("📊 Prometheus metrics recorder installed");
    });
    return shared::metrics::Registry::global();
}

}  // namespace velkora::server
