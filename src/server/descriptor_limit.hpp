#pragma once
// The process's limit of open descriptors, which station connections, API connections and the
// database share.
#include <cstdint>

namespace velkora::server {

// Raises the soft limit to the hard one (a failure is logged and leaves the limit as it was) and
// gives the soft limit in effect; 0 when it cannot be read or is unlimited.
std::uint64_t raise_descriptor_limit();

}  // namespace velkora::server
