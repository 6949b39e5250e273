#pragma once
// The one entry point for operator commands: reads the OCPP version of the station's live
// session, runs that version's request builder and records the command's round trip in
// "ocpp_command_latency_seconds" and "ocpp_commands_total" (label "action").
#include "application/charging/commands/command_error.hpp"
#include "application/charging/commands/command_types.hpp"
#include "domain/charge_point/ocpp_version.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::shared::metrics {
class Registry;
}

namespace velkora::app {

class CommandSender;
class SessionRegistry;

class CommandDispatcher {
public:
    template <typename T>
    using Async = boost::asio::awaitable<CommandResult<T>>;

    CommandDispatcher(std::shared_ptr<CommandSender> sender, std::shared_ptr<SessionRegistry> registry,
                      shared::metrics::Registry& metrics);

    Async<std::string> remote_start(std::string charge_point_id, std::string id_tag,
                                    std::optional<std::int32_t> connector_id);
    // `station_transaction_id`: the 2.0.1 station's own id of the transaction when it is known;
    // otherwise the 2.0.1 request names the transaction by its number as text.
    Async<std::string> remote_stop(std::string charge_point_id, std::int32_t transaction_id,
                                   std::optional<std::string> station_transaction_id = std::nullopt);
    Async<std::string> reset(std::string charge_point_id, bool hard);
    Async<std::string> change_availability(std::string charge_point_id, std::int32_t connector_id, bool inoperative);
    Async<ConfigurationResult> get_configuration(std::string charge_point_id,
                                                 std::optional<std::vector<std::string>> keys);
    Async<std::string> change_configuration(std::string charge_point_id, std::string key, std::string value);
    Async<GetVariablesResult> get_variables(std::string charge_point_id, std::vector<VariableSelector> variables);
    Async<SetVariablesResult> set_variables(std::string charge_point_id, std::vector<VariableAssignment> variables);
    Async<std::string> clear_cache(std::string charge_point_id);
    Async<DataTransferResult> data_transfer(std::string charge_point_id, std::string vendor_id,
                                            std::optional<std::string> message_id, std::optional<std::string> data);
    Async<std::int32_t> get_local_list_version(std::string charge_point_id);
    Async<std::string> send_local_list(std::string charge_point_id, std::int32_t list_version, std::string update_type,
                                       std::optional<std::vector<LocalAuthEntry>> entries);
    Async<std::string> trigger_message(std::string charge_point_id, RequestedMessage requested_message,
                                       std::optional<std::int32_t> connector_id);
    Async<std::string> unlock_connector(std::string charge_point_id, std::int32_t connector_id);
    Async<std::string> clear_charging_profile(std::string charge_point_id, ClearChargingProfileArgs args);
    // `profile` is the caller's JSON charging profile; it must fit the version's schema. For 2.0.1
    // the 1.6 purpose name ChargePointMaxProfile is read as ChargingStationMaxProfile.
    Async<SetChargingProfileResult> set_charging_profile(std::string charge_point_id, std::int32_t evse_id,
                                                         nlohmann::json profile);
    Async<CompositeScheduleResult> get_composite_schedule(std::string charge_point_id, std::int32_t connector_id,
                                                          std::int32_t duration,
                                                          std::optional<std::string> charging_rate_unit);
    Async<std::string> reserve_now(std::string charge_point_id, ReserveNowArgs args);
    Async<std::string> cancel_reservation(std::string charge_point_id, std::int32_t reservation_id);
    Async<std::string> update_firmware(std::string charge_point_id, UpdateFirmwareArgs args);
    Async<DiagnosticsResult> get_diagnostics(std::string charge_point_id, GetDiagnosticsArgs args);
    Async<std::string> get_base_report(std::string charge_point_id, std::int32_t request_id, std::string report_base);
    Async<SetVariableMonitoringResult> set_variable_monitoring(std::string charge_point_id,
                                                               std::vector<MonitorDescriptorDto> monitors);
    Async<std::string> set_monitoring_base(std::string charge_point_id, std::string monitoring_base);
    Async<ClearVariableMonitoringResult> clear_variable_monitoring(std::string charge_point_id,
                                                                   std::vector<std::int32_t> monitor_ids);
    Async<std::string> get_charging_profiles(std::string charge_point_id, std::int32_t request_id,
                                             GetChargingProfilesCriteria criteria);
    Async<TransactionStatusResult> get_transaction_status(std::string charge_point_id,
                                                          std::optional<std::string> transaction_id);

    // One command's round trip since `start`, in both metrics.
    void record_command_latency(std::string_view label, std::chrono::steady_clock::time_point start);

private:
    CommandResult<domain::OcppVersion> session_version(const std::string& charge_point_id) const;
    template <typename T, typename V16, typename V201>
    Async<T> dispatch(const std::string& charge_point_id, std::string_view label, std::string_view log_name, V16 v16,
                      V201 v201);
    template <typename T, typename V16, typename V201>
    Async<T> dispatch_on(domain::OcppVersion version, std::string_view label, std::string_view log_name, V16 v16,
                         V201 v201);

    std::shared_ptr<CommandSender> sender_;
    std::shared_ptr<SessionRegistry> registry_;
    shared::metrics::Registry& metrics_;
};

// The dispatcher of one server start; metrics go to the process-wide registry.
std::shared_ptr<CommandDispatcher> create_command_dispatcher(std::shared_ptr<CommandSender> sender,
                                                             std::shared_ptr<SessionRegistry> registry);

}  // namespace velkora::app
