/*
 * Packs the arguments of each named method into the matching record of namespace `command` and
 * returns the awaitable of send, so the record's type settles both the request and the Result. The
 * send template is only declared here; its explicit instantiations stand beside the descriptions
 * in station/, and a new command needs one there or its callers do not link. The object keeps no
 * state per call, just the sender, the session registry and the metrics it was built with.
 */
#pragma once
// The one entry point for operator commands: reads the OCPP version of the station's live
// session, sends the command in that version's form (its description in station/) and records
// the command's round trip in "ocpp_command_latency_seconds" and "ocpp_commands_total" (label
// "action").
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
#include <utility>
#include <vector>

namespace velkora::shared::metrics {
class Registry;
}

namespace velkora::app {

class CommandSender;
class SessionRegistry;

class CommandDispatcher {
public:
    // A command's value or its CommandError, delivered by co_await; failures such as a missing
    // session travel in the result.
    template <typename T>
    using Async = boost::asio::awaitable<CommandResult<T>>;

    // Shares ownership of the sender and the session registry, but only borrows `metrics`, which
    // must outlive the dispatcher.
    CommandDispatcher(std::shared_ptr<CommandSender> sender, std::shared_ptr<SessionRegistry> registry,
                      shared::metrics::Registry& metrics);

    // Sends `command` to the station in the form of its session's version (station/<command>.cpp).
    template <class C>
    Async<typename C::Result> send(std::string charge_point_id, C command);

    // The commands by name.
    Async<std::string> remote_start(std::string cp, std::string id_tag, std::optional<std::int32_t> connector_id) {
        // Like the other named methods, this is a plain function and not a coroutine: its
        // parameters die when it returns. Strings and records are therefore moved into send, which
        // takes them by value, and no reference to a local is left in the awaitable.
        return send(std::move(cp), command::RemoteStart{std::move(id_tag), connector_id});
    }
    Async<std::string> remote_stop(std::string cp, std::int32_t transaction_id,
                                   std::optional<std::string> station_transaction_id = std::nullopt) {
        // The records are filled by position, so reordering the fields of a struct in
        // command_types.hpp changes what these calls mean, and fields of like type would still
        // compile.
        return send(std::move(cp), command::RemoteStop{transaction_id, std::move(station_transaction_id)});
    }
    Async<std::string> reset(std::string cp, bool hard) { return send(std::move(cp), command::Reset{hard}); }
    // `inoperative` has the negative sense: true takes the connector out of service, false returns
    // it to operation. A connector_id of 0 addresses the whole station.
    Async<std::string> change_availability(std::string cp, std::int32_t connector_id, bool inoperative) {
        return send(std::move(cp), command::ChangeAvailability{connector_id, inoperative});
    }
    // An absent `keys` and an empty vector are different values, and both are passed on as they
    // are.
    Async<ConfigurationResult> get_configuration(std::string cp, std::optional<std::vector<std::string>> keys) {
        return send(std::move(cp), command::GetConfiguration{std::move(keys)});
    }
    // `key` and `value` are both strings, so the compiler does not notice if a caller swaps them.
    Async<std::string> change_configuration(std::string cp, std::string key, std::string value) {
        return send(std::move(cp), command::ChangeConfiguration{std::move(key), std::move(value)});
    }
    Async<GetVariablesResult> get_variables(std::string cp, std::vector<VariableSelector> variables) {
        return send(std::move(cp), command::GetVariables{std::move(variables)});
    }
    Async<SetVariablesResult> set_variables(std::string cp, std::vector<VariableAssignment> variables) {
        return send(std::move(cp), command::SetVariables{std::move(variables)});
    }
    // The record has no fields; its type alone selects the command.
    Async<std::string> clear_cache(std::string cp) { return send(std::move(cp), command::ClearCache{}); }
    Async<DataTransferResult> data_transfer(std::string cp, std::string vendor_id,
                                            std::optional<std::string> message_id, std::optional<std::string> data) {
        return send(std::move(cp), command::DataTransfer{std::move(vendor_id), std::move(message_id), std::move(data)});
    }
    // Succeeds with a number, the list version, where most commands yield a status word.
    Async<std::int32_t> get_local_list_version(std::string cp) {
        return send(std::move(cp), command::GetLocalListVersion{});
    }
    Async<std::string> send_local_list(std::string cp, std::int32_t list_version, std::string update_type,
                                       std::optional<std::vector<LocalAuthEntry>> entries) {
        // `update_type` is passed as text without a check here; the record expects Full or
        // Differential.
        return send(std::move(cp), command::SendLocalList{list_version, std::move(update_type), std::move(entries)});
    }
    Async<std::string> trigger_message(std::string cp, RequestedMessage requested_message,
                                       std::optional<std::int32_t> connector_id) {
        return send(std::move(cp), command::TriggerMessage{requested_message, connector_id});
    }
    Async<std::string> unlock_connector(std::string cp, std::int32_t connector_id) {
        return send(std::move(cp), command::UnlockConnector{connector_id});
    }
    Async<std::string> clear_charging_profile(std::string cp, ClearChargingProfileArgs args) {
        // ClearChargingProfile inherits its fields from ClearChargingProfileArgs, so the single
        // initializer fills the whole base part. ReserveNow, UpdateFirmware and GetDiagnostics are
        // built the same way.
        return send(std::move(cp), command::ClearChargingProfile{std::move(args)});
    }
    Async<SetChargingProfileResult> set_charging_profile(std::string cp, std::int32_t evse_id, nlohmann::json profile) {
        // `profile` initializes the record's json member directly, so the object is moved in and
        // not wrapped in a JSON array, as a braced nlohmann::json value could be.
        return send(std::move(cp), command::SetChargingProfile{evse_id, std::move(profile)});
    }
    // `connector_id` and `duration` are neighbours of the same type, so their order matters:
    // connector 1 for one hour is (cp, 1, 3600, ...).
    Async<CompositeScheduleResult> get_composite_schedule(std::string cp, std::int32_t connector_id,
                                                          std::int32_t duration,
                                                          std::optional<std::string> charging_rate_unit) {
        return send(std::move(cp),
                    command::GetCompositeSchedule{connector_id, duration, std::move(charging_rate_unit)});
    }
    Async<std::string> reserve_now(std::string cp, ReserveNowArgs args) {
        return send(std::move(cp), command::ReserveNow{std::move(args)});
    }
    // Takes the number given as ReserveNowArgs::reservation_id when the reservation was made.
    Async<std::string> cancel_reservation(std::string cp, std::int32_t reservation_id) {
        return send(std::move(cp), command::CancelReservation{reservation_id});
    }
    Async<std::string> update_firmware(std::string cp, UpdateFirmwareArgs args) {
        return send(std::move(cp), command::UpdateFirmware{std::move(args)});
    }
    Async<DiagnosticsResult> get_diagnostics(std::string cp, GetDiagnosticsArgs args) {
        return send(std::move(cp), command::GetDiagnostics{std::move(args)});
    }
    // The result is the station's status for the request, not the report. In OCPP 2.0.1 the report
    // follows in separate NotifyReport messages that carry `request_id`, so the caller needs a
    // number it can recognize.
    Async<std::string> get_base_report(std::string cp, std::int32_t request_id, std::string report_base) {
        return send(std::move(cp), command::GetBaseReport{request_id, std::move(report_base)});
    }
    Async<SetVariableMonitoringResult> set_variable_monitoring(std::string cp,
                                                               std::vector<MonitorDescriptorDto> monitors) {
        return send(std::move(cp), command::SetVariableMonitoring{std::move(monitors)});
    }
    Async<std::string> set_monitoring_base(std::string cp, std::string monitoring_base) {
        return send(std::move(cp), command::SetMonitoringBase{std::move(monitoring_base)});
    }
    Async<ClearVariableMonitoringResult> clear_variable_monitoring(std::string cp,
                                                                   std::vector<std::int32_t> monitor_ids) {
        return send(std::move(cp), command::ClearVariableMonitoring{std::move(monitor_ids)});
    }
    // As with get_base_report, the result is only a status; the profiles come later in
    // ReportChargingProfiles messages bearing the same `request_id`.
    Async<std::string> get_charging_profiles(std::string cp, std::int32_t request_id,
                                             GetChargingProfilesCriteria criteria) {
        return send(std::move(cp), command::GetChargingProfiles{request_id, std::move(criteria)});
    }
    // Without a transaction_id, OCPP 2.0.1 asks about queued messages in general, and the answer
    // then carries no ongoing indicator.
    Async<TransactionStatusResult> get_transaction_status(std::string cp, std::optional<std::string> transaction_id) {
        return send(std::move(cp), command::GetTransactionStatus{std::move(transaction_id)});
    }

    // One command's round trip since `start`, in both metrics.
    void record_command_latency(std::string_view label, std::chrono::steady_clock::time_point start);

private:
    // The version is read at the moment of the call; the session may still end before the command
    // is sent, so a version in hand does not promise delivery.
    CommandResult<domain::OcppVersion> session_version(const std::string& charge_point_id) const;

    std::shared_ptr<CommandSender> sender_;
    std::shared_ptr<SessionRegistry> registry_;
    // A reference, so that a registry other than the process-wide one can be passed to the
    // constructor.
    shared::metrics::Registry& metrics_;
};

// The dispatcher of one server start; metrics go to the process-wide registry.
std::shared_ptr<CommandDispatcher> create_command_dispatcher(std::shared_ptr<CommandSender> sender,
                                                             std::shared_ptr<SessionRegistry> registry);

}  // namespace velkora::app
