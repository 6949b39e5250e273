#pragma once
// The text mappings of the OCPP 1.6 requests of the station commands.
#include "application/charging/commands/command_types.hpp"
#include "shared/ocpp/v16/messages.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace velkora::app::v16 {

namespace msg = shared::ocpp::v16;

// Each is defined with the command that uses it (station/); exposed for tests.
// A status word of the local list (see is_local_list_status); a word 1.6 has no status for
// becomes a refusing one, never Accepted.
msg::AuthorizationStatus local_list_status(std::string_view text);
// One of the purpose names; ChargingStationExternalConstraints has no 1.6 form (nothing).
std::optional<msg::ChargingProfilePurpose> clear_profile_purpose(std::string_view text);
std::optional<msg::ChargingRateUnit> charging_rate_unit(const std::optional<std::string>& text);
msg::UpdateType update_type(std::string_view text);
msg::AuthorizationData authorization_data(const LocalAuthEntry& entry);

}  // namespace velkora::app::v16
