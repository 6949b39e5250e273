#pragma once
// A smart-charging profile that a station accepted, as the server keeps it. Purpose, kind and
// recurrency kind are the OCPP names, kept as given.
#include "shared/time/rfc3339.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace velkora::domain {

using shared::UtcTime;

struct ChargingProfile {
    std::int32_t id = 0;  // row id, assigned when stored
    std::string charge_point_id;
    std::int32_t evse_id = 0;  // 0: the whole station
    std::int32_t profile_id = 0;
    std::int32_t stack_level = 0;
    std::string purpose{};  // "TxDefaultProfile", "TxProfile", ...
    std::string kind{};     // "Absolute", "Recurring", "Relative"
    std::optional<std::string> recurrency_kind{};
    std::optional<UtcTime> valid_from{};
    std::optional<UtcTime> valid_to{};
    std::string schedule_json;  // the charging schedule as JSON text
    bool is_active = true;
    UtcTime created_at{};
    UtcTime updated_at{};

    bool operator==(const ChargingProfile&) const = default;
};

}  // namespace velkora::domain
