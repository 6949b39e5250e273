#pragma once
// The stored charging profiles follow what stations accepted: a row per accepted profile, made
// from the profile as it was sent; an accepted clear deactivates the matching rows. A failed store
// step is Internal "{step}: {the store's error}" (logged as the commands' warning where it always was).
#include "domain/charge_point/ocpp_version.hpp"
#include "domain/charging_profile/charging_profile.hpp"
#include "domain/repositories/async_result.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velkora::domain::storage {
class Store;
}

namespace velkora::app {

struct SentChargingProfile;

class ChargingProfileRecords {
public:
    explicit ChargingProfileRecords(std::shared_ptr<domain::storage::Store> repositories)
        : repositories_(std::move(repositories)) {}

    // The new active row of a profile the station accepted on this EVSE; Internal "Failed to save
    // charging profile: ..." when it could not be stored.
    domain::AsyncResult<domain::ChargingProfile> record_accepted(std::string charge_point_id, std::int32_t evse_id,
                                                                 const SentChargingProfile& sent);
    // Newest first; only the active rows unless `active_only` is false. Internal "Failed to load
    // charging profiles: ...".
    domain::AsyncResult<std::vector<domain::ChargingProfile>> list(std::string charge_point_id, bool active_only);
    // The rows of one profile id; how many changed. The two deactivations fail as Internal "Failed
    // to update stored charging profiles: ...".
    domain::AsyncResult<std::uint64_t> deactivate_profile(std::string charge_point_id, std::int32_t profile_id);
    // The rows matching every criterion given, the purpose named as this station's version stores
    // it; how many changed.
    domain::AsyncResult<std::uint64_t> deactivate_matching(std::string charge_point_id,
                                                           std::optional<domain::OcppVersion> version,
                                                           std::optional<std::int32_t> evse_id,
                                                           std::optional<std::string> purpose,
                                                           std::optional<std::int32_t> stack_level);

private:
    std::shared_ptr<domain::storage::Store> repositories_;
};

}  // namespace velkora::app
