#pragma once
// The text mappings of the OCPP 2.0.1 requests of the station commands.
#include "application/charging/commands/command_types.hpp"
#include "shared/ocpp/v201/messages.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace velkora::app::v201 {

namespace msg = shared::ocpp::v201;

// Each is defined with the command that uses it (station/); exposed for tests.
msg::AuthorizationStatusEnum local_list_status(std::string_view text);
msg::AuthorizationData authorization_data(const LocalAuthEntry& entry);
msg::MessageTriggerEnum message_trigger(RequestedMessage requested);
// One of the purpose names (see is_profile_purpose); the 1.6 ChargePointMaxProfile is the
// station's maximum profile, ChargingStationMaxProfile.
msg::ChargingProfilePurposeEnum profile_purpose(std::string_view text);
msg::ReportBaseEnum report_base(std::string_view text);
msg::LogEnum log_type(const std::optional<std::string>& text);
msg::MonitoringBaseEnum monitoring_base(std::string_view text);
msg::MonitorEnum monitor_type(std::string_view text);

}  // namespace velkora::app::v201
