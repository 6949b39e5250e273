/*
 * Lifts the process's soft open-files limit as far as the hard limit allows and reports the
 * outcome.
 */
#include "server/descriptor_limit.hpp"

#include "shared/logging/log.hpp"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace velkora::server {

namespace {
const log::Logger kLog("server");
}

std::uint64_t raise_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        kLog.warn("Could not read the open-files limit: {}", std::strerror(errno));
        return 0;
    }
    if (limit.rlim_cur != limit.rlim_max) {
        // The change is tried on a copy, so `limit` keeps the old values for the log lines and for
        // the result on failure: soft 1024 and hard 4096 give 4096 on success, 1024 otherwise.
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            kLog.info("Open-files limit raised from {} to {}", limit.rlim_cur, limit.rlim_max);
            limit = raised;
        } else {
            kLog.warn("Could not raise the open-files limit from {} to {}: {}", limit.rlim_cur, limit.rlim_max,
                      std::strerror(errno));
        }
    }
    if (limit.rlim_cur == RLIM_INFINITY) return 0;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace velkora::server
