#pragma once
// OCPP 1.6 request builders: one per command, each in its own file. Each logs "v1.6 <Action>",
// writes the request record, sends it and reads the answer record into the command's result.
#include "application/charging/commands/command_error.hpp"
#include "application/charging/commands/command_types.hpp"
#include "shared/ocpp/v16/messages.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkora::app {
class CommandSender;
}

namespace velkora::app::v16 {

namespace msg = shared::ocpp::v16;

template <typename T>
using Async = boost::asio::awaitable<CommandResult<T>>;

Async<std::string> remote_start_transaction(CommandSender& sender, std::string charge_point_id, std::string id_tag,
                                            std::optional<std::int32_t> connector_id);
Async<std::string> remote_stop_transaction(CommandSender& sender, std::string charge_point_id,
                                           std::int32_t transaction_id);
Async<std::string> reset(CommandSender& sender, std::string charge_point_id, bool hard);
Async<std::string> change_availability(CommandSender& sender, std::string charge_point_id, std::int32_t connector_id,
                                       bool inoperative);
Async<ConfigurationResult> get_configuration(CommandSender& sender, std::string charge_point_id,
                                             std::optional<std::vector<std::string>> keys);
Async<std::string> change_configuration(CommandSender& sender, std::string charge_point_id, std::string key,
                                        std::string value);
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
Async<DiagnosticsResult> get_diagnostics(CommandSender& sender, std::string charge_point_id, GetDiagnosticsArgs args);

// The text mappings of the 1.6 requests (exposed for tests).
// A status word of the local list (see is_local_list_status); a word 1.6 has no status for
// becomes a refusing one, never Accepted.
msg::AuthorizationStatus local_list_status(std::string_view text);
// One of the purpose names; ChargingStationExternalConstraints has no 1.6 form (nothing).
std::optional<msg::ChargingProfilePurpose> clear_profile_purpose(std::string_view text);
std::optional<msg::ChargingRateUnit> charging_rate_unit(const std::optional<std::string>& text);
msg::UpdateType update_type(std::string_view text);
msg::AuthorizationData authorization_data(const LocalAuthEntry& entry);

}  // namespace velkora::app::v16
