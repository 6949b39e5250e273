#pragma once
// The server's record of the charging profiles stations accepted; rows are never deleted,
// clearing only deactivates them.
#include "domain/charging_profile/charging_profile.hpp"
#include "domain/repositories/async_result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkora::domain {

class ChargingProfileRepository {
public:
    virtual ~ChargingProfileRepository() = default;

    // Inserts a new active row (created = updated = now, whatever the record says) and returns
    // it with the id the database assigned.
    virtual AsyncResult<ChargingProfile> save(ChargingProfile profile) = 0;
    // Newest first.
    virtual AsyncResult<std::vector<ChargingProfile>> find_active_for_charge_point(std::string charge_point_id) = 0;
    // Newest first, active and inactive.
    virtual AsyncResult<std::vector<ChargingProfile>> find_all_for_charge_point(std::string charge_point_id) = 0;
    // The deactivations touch active rows only and answer how many they changed.
    virtual AsyncResult<std::uint64_t> deactivate_by_profile_id(std::string charge_point_id, std::int32_t profile_id) = 0;
    // Each given criterion must match; none given: every active row of the station.
    virtual AsyncResult<std::uint64_t> deactivate_by_criteria(std::string charge_point_id,
                                                              std::optional<std::int32_t> evse_id,
                                                              std::optional<std::string> purpose,
                                                              std::optional<std::int32_t> stack_level) = 0;
    virtual AsyncResult<std::uint64_t> deactivate_all(std::string charge_point_id) = 0;
};

}  // namespace velkora::domain
