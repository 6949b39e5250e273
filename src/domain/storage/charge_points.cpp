/*
 * Decides whether a station's last heartbeat is too old.
 */
#include "domain/storage/charge_points.hpp"

namespace velkora::domain {

bool is_stale(const std::optional<shared::UtcTime>& last_heartbeat, shared::UtcTime now,
              std::chrono::seconds stale_after) {
    if (!last_heartbeat) return true;
    // With a 60 s threshold, 60.9 s truncates to 60 and is not stale; 61 s is.
    return std::chrono::duration_cast<std::chrono::seconds>(now - *last_heartbeat) > stale_after;
}

}  // namespace velkora::domain
