#pragma once
// OCPP 2.0.1 request builders: one per command, each in its own file. Each logs "v2.0.1 <Action>",
// writes the request record, sends it and reads the answer record into the command's result.
#include "application/charging/commands/command_error.hpp"
#include "application/charging/commands/command_types.hpp"
#include "shared/ocpp/v201/messages.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkora::app {
class CommandSender;
}

namespace velkora::app::v201 {

namespace msg = shared::ocpp::v201;

template <typename T>
using Async = boost::asio::awaitable<CommandResult<T>>;

Async<std::string> remote_start_transaction(CommandSender& sender, std::string charge_point_id, std::string id_tag,
                                            std::optional<std::int32_t> connector_id);
Async<std::string> remote_stop_transaction(CommandSender& sender, std::string charge_point_id,
                                           std::string transaction_id);
Async<std::string> reset(CommandSender& sender, std::string charge_point_id, bool hard);
Async<std::string> change_availability(CommandSender& sender, std::string charge_point_id, std::int32_t connector_id,
                                       bool inoperative);
Async<GetVariablesResult> get_variables(CommandSender& sender, std::string charge_point_id,
                                        std::vector<VariableSelector> variables);
Async<SetVariablesResult> set_variables(CommandSender& sender, std::string charge_point_id,
                                        std::vector<VariableAssignment> variables);
Async<std::string> clear_cache(CommandSender& sender, std::string charge_point_id);
Async<DataTransferResult> data_transfer(CommandSender& sender, std::string charge_point_id, std::string vendor_id,
                                        std::optional<std::string> message_id, std::optional<std::string> data);
Async<std::int32_t> get_local_list_version(CommandSender& sender, std::string charge_point_id);
Async<std::string> send_local_list(CommandSender& sender, std::string charge_point_id, std::int32_t list_version,
                                   std::string update_type, std::optional<std::vector<LocalAuthEntry>> entries);
Async<std::string> trigger_message(CommandSender& sender, std::string charge_point_id,
                                   RequestedMessage requested_message, std::optional<std::int32_t> connector_id);
Async<std::string> unlock_connector(CommandSender& sender, std::string charge_point_id, std::int32_t connector_id);
Async<std::string> clear_charging_profile(CommandSender& sender, std::string charge_point_id,
                                          ClearChargingProfileArgs args);
Async<SetChargingProfileResult> set_charging_profile(CommandSender& sender, std::string charge_point_id,
                                                     std::int32_t evse_id, msg::ChargingProfile profile);
Async<CompositeScheduleResult> get_composite_schedule(CommandSender& sender, std::string charge_point_id,
                                                      std::int32_t connector_id, std::int32_t duration,
                                                      std::optional<std::string> charging_rate_unit);
Async<std::string> reserve_now(CommandSender& sender, std::string charge_point_id, ReserveNowArgs args);
Async<std::string> cancel_reservation(CommandSender& sender, std::string charge_point_id, std::int32_t reservation_id);
Async<std::string> update_firmware(CommandSender& sender, std::string charge_point_id, UpdateFirmwareArgs args);
Async<DiagnosticsResult> get_log(CommandSender& sender, std::string charge_point_id, GetDiagnosticsArgs args);
Async<std::string> get_base_report(CommandSender& sender, std::string charge_point_id, std::int32_t request_id,
                                   std::string report_base);
Async<SetVariableMonitoringResult> set_variable_monitoring(CommandSender& sender, std::string charge_point_id,
                                                           std::vector<MonitorDescriptorDto> monitors);
Async<std::string> set_monitoring_base(CommandSender& sender, std::string charge_point_id, std::string monitoring_base);
Async<ClearVariableMonitoringResult> clear_variable_monitoring(CommandSender& sender, std::string charge_point_id,
                                                               std::vector<std::int32_t> monitor_ids);
Async<std::string> get_charging_profiles(CommandSender& sender, std::string charge_point_id, std::int32_t request_id,
                                         GetChargingProfilesCriteria criteria);
Async<TransactionStatusResult> get_transaction_status(CommandSender& sender, std::string charge_point_id,
                                                      std::optional<std::string> transaction_id);

// The text mappings of the 2.0.1 requests (exposed for tests).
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
