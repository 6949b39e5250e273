#pragma once
// The server's record of the charging profiles stations accepted; rows are never deleted,
// clearing only deactivates them.
#include "domain/charging_profile/charging_profile.hpp"
#include "domain/storage/store.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkora::domain::storage::charging_profiles {

// Inserts a new active row (created = updated = now, whatever the record says) and answers it
// with the id the database assigned.
struct Save {
    using Result = ChargingProfile;
    static constexpr Access access = Access::write;
    ChargingProfile profile;
};

// Newest first; with `include_inactive` the deactivated rows too.
struct FindForStation {
    using Result = std::vector<ChargingProfile>;
    static constexpr Access access = Access::read;
    std::string charge_point_id;
    bool include_inactive = false;
};

// The deactivations touch active rows only and answer how many they changed.
struct DeactivateByProfileId {
    using Result = std::uint64_t;
    static constexpr Access access = Access::write;
    std::string charge_point_id;
    std::int32_t profile_id = 0;
};

// Each given criterion must match; none given: every active row of the station.
struct DeactivateByCriteria {
    using Result = std::uint64_t;
    static constexpr Access access = Access::write;
    std::string charge_point_id;
    std::optional<std::int32_t> evse_id{};
    std::optional<std::string> purpose{};
    std::optional<std::int32_t> stack_level{};
};

}  // namespace velkora::domain::storage::charging_profiles
