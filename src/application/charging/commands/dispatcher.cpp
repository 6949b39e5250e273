#include "application/charging/commands/dispatcher.hpp"

#include "application/charging/commands/command_sender.hpp"
#include "application/charging/commands/v16/builders.hpp"
#include "application/charging/commands/v201/builders.hpp"
#include "application/charging/session/registry.hpp"
#include "shared/metrics/metrics.hpp"
#include "shared/logging/log.hpp"

#include <fmt/format.h>

#include <type_traits>

namespace velkora::app {

namespace {

const log::Logger kDispatchLog("commands");

constexpr std::string_view kLatencyMetric = "ocpp_command_latency_seconds";
constexpr std::string_view kCommandsMetric = "ocpp_commands_total";

// Round trips are bounded by the 30 s answer timeout.
const std::vector<double>& latency_buckets() {
    static const std::vector<double> b{0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30};
    return b;
}

// Marks a command that one OCPP version lacks, with the text of the refusal.
struct Unsupported {
    std::string_view text;
};

// A refusal of the dispatcher's own, before anything is sent.
template <typename T>
boost::asio::awaitable<CommandResult<T>> refused(CommandError error) {
    co_return std::unexpected(std::move(error));
}

template <typename T, typename Builder>
boost::asio::awaitable<CommandResult<T>> run_builder(Builder& builder) {
    if constexpr (std::is_same_v<Builder, Unsupported>) {
        co_return std::unexpected(CommandError::unsupported_version(std::string(builder.text)));
    } else {
        co_return co_await builder();
    }
}

}  // namespace

CommandDispatcher::CommandDispatcher(std::shared_ptr<CommandSender> sender, std::shared_ptr<SessionRegistry> registry,
                                     shared::metrics::Registry& metrics)
    : sender_(std::move(sender)), registry_(std::move(registry)), metrics_(metrics) {
    metrics_.describe(kLatencyMetric, shared::metrics::Kind::histogram, "Round-trip time of CSMS-initiated OCPP calls");
    metrics_.describe(kCommandsMetric, shared::metrics::Kind::counter, "CSMS-initiated OCPP calls attempted");
}

std::shared_ptr<CommandDispatcher> create_command_dispatcher(std::shared_ptr<CommandSender> sender,
                                                             std::shared_ptr<SessionRegistry> registry) {
    return std::make_shared<CommandDispatcher>(std::move(sender), std::move(registry),
                                               shared::metrics::Registry::global());
}

void CommandDispatcher::record_command_latency(std::string_view label, std::chrono::steady_clock::time_point start) {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const shared::metrics::Labels labels{{"action", std::string(label)}};
    metrics_.histogram(kLatencyMetric, labels, latency_buckets()).observe(elapsed.count());
    metrics_.counter(kCommandsMetric, labels).inc();
}

CommandResult<domain::OcppVersion> CommandDispatcher::session_version(const std::string& charge_point_id) const {
    if (auto version = registry_->get_version(charge_point_id)) return *version;
    return std::unexpected(CommandError::not_connected(
        fmt::format("Charge point '{}' is not connected or version unknown", charge_point_id)));
}

template <typename T, typename V16, typename V201>
CommandDispatcher::Async<T> CommandDispatcher::dispatch(const std::string& charge_point_id, std::string_view label,
                                                        std::string_view log_name, V16 v16, V201 v201) {
    const auto version = session_version(charge_point_id);
    if (!version) co_return std::unexpected(version.error());
    co_return co_await dispatch_on<T>(*version, label, log_name, std::move(v16), std::move(v201));
}

// `v16` and `v201` each either start the version's builder (a callable giving its awaitable)
// or are Unsupported. An empty `log_name` means the command logs no "Dispatching" line.
template <typename T, typename V16, typename V201>
CommandDispatcher::Async<T> CommandDispatcher::dispatch_on(domain::OcppVersion version, std::string_view label,
                                                           std::string_view log_name, V16 v16, V201 v201) {
    const auto start = std::chrono::steady_clock::now();
    if (!log_name.empty()) {
        kDispatchLog.with(log::Level::info, fmt::format("Dispatching {}", log_name),
                          {{"version", domain::display_name(version)}});
    }
    // Every version but 1.6 (2.1 never has a session) takes the 2.0.1 form.
    // (No co_await inside ?: here: g++ 12 miscompiles it.)
    CommandResult<T> result = std::unexpected(CommandError::unsupported_version({}));
    if (version == domain::OcppVersion::V16) {
        result = co_await run_builder<T>(v16);
    } else {
        result = co_await run_builder<T>(v201);
    }
    record_command_latency(label, start);
    co_return result;
}

using Status = std::string;

CommandDispatcher::Async<Status> CommandDispatcher::remote_start(std::string cp, std::string id_tag,
                                                                 std::optional<std::int32_t> connector_id) {
    co_return co_await dispatch<Status>(
        cp, "remote_start", "RemoteStart",
        [&] { return v16::remote_start_transaction(*sender_, cp, id_tag, connector_id); },
        [&] { return v201::remote_start_transaction(*sender_, cp, id_tag, connector_id); });
}

CommandDispatcher::Async<Status> CommandDispatcher::remote_stop(std::string cp, std::int32_t transaction_id,
                                                                std::optional<std::string> station_transaction_id) {
    co_return co_await dispatch<Status>(
        cp, "remote_stop", "RemoteStop", [&] { return v16::remote_stop_transaction(*sender_, cp, transaction_id); },
        [&] {
            return v201::remote_stop_transaction(*sender_, cp,
                                                 station_transaction_id.value_or(std::to_string(transaction_id)));
        });
}

CommandDispatcher::Async<Status> CommandDispatcher::reset(std::string cp, bool hard) {
    co_return co_await dispatch<Status>(
        cp, "reset", "Reset", [&] { return v16::reset(*sender_, cp, hard); },
        [&] { return v201::reset(*sender_, cp, hard); });
}

CommandDispatcher::Async<Status> CommandDispatcher::change_availability(std::string cp, std::int32_t connector_id,
                                                                        bool inoperative) {
    co_return co_await dispatch<Status>(
        cp, "change_availability", "ChangeAvailability",
        [&] { return v16::change_availability(*sender_, cp, connector_id, inoperative); },
        [&] { return v201::change_availability(*sender_, cp, connector_id, inoperative); });
}

CommandDispatcher::Async<ConfigurationResult> CommandDispatcher::get_configuration(
    std::string cp, std::optional<std::vector<std::string>> keys) {
    co_return co_await dispatch<ConfigurationResult>(
        cp, "get_configuration", {}, [&] { return v16::get_configuration(*sender_, cp, keys); },
        Unsupported{"GetConfiguration is not available in OCPP 2.0.1. Use GetVariables instead."});
}

CommandDispatcher::Async<Status> CommandDispatcher::change_configuration(std::string cp, std::string key,
                                                                         std::string value) {
    co_return co_await dispatch<Status>(
        cp, "change_configuration", {}, [&] { return v16::change_configuration(*sender_, cp, key, value); },
        Unsupported{"ChangeConfiguration is not available in OCPP 2.0.1. Use SetVariables instead."});
}

CommandDispatcher::Async<GetVariablesResult> CommandDispatcher::get_variables(std::string cp,
                                                                              std::vector<VariableSelector> variables) {
    co_return co_await dispatch<GetVariablesResult>(
        cp, "get_variables", {},
        Unsupported{"GetVariables is not available in OCPP 1.6. Use GetConfiguration instead."},
        [&] { return v201::get_variables(*sender_, cp, variables); });
}

CommandDispatcher::Async<SetVariablesResult> CommandDispatcher::set_variables(
    std::string cp, std::vector<VariableAssignment> variables) {
    co_return co_await dispatch<SetVariablesResult>(
        cp, "set_variables", {},
        Unsupported{"SetVariables is not available in OCPP 1.6. Use ChangeConfiguration instead."},
        [&] { return v201::set_variables(*sender_, cp, variables); });
}

CommandDispatcher::Async<Status> CommandDispatcher::clear_cache(std::string cp) {
    co_return co_await dispatch<Status>(
        cp, "clear_cache", "ClearCache", [&] { return v16::clear_cache(*sender_, cp); },
        [&] { return v201::clear_cache(*sender_, cp); });
}

CommandDispatcher::Async<DataTransferResult> CommandDispatcher::data_transfer(std::string cp, std::string vendor_id,
                                                                              std::optional<std::string> message_id,
                                                                              std::optional<std::string> data) {
    co_return co_await dispatch<DataTransferResult>(
        cp, "data_transfer", "DataTransfer",
        [&] { return v16::data_transfer(*sender_, cp, vendor_id, message_id, data); },
        [&] { return v201::data_transfer(*sender_, cp, vendor_id, message_id, data); });
}

CommandDispatcher::Async<std::int32_t> CommandDispatcher::get_local_list_version(std::string cp) {
    co_return co_await dispatch<std::int32_t>(
        cp, "get_local_list_version", "GetLocalListVersion", [&] { return v16::get_local_list_version(*sender_, cp); },
        [&] { return v201::get_local_list_version(*sender_, cp); });
}

CommandDispatcher::Async<Status> CommandDispatcher::send_local_list(
    std::string cp, std::int32_t list_version, std::string update_type,
    std::optional<std::vector<LocalAuthEntry>> entries) {
    co_return co_await dispatch<Status>(
        cp, "send_local_list", "SendLocalList",
        [&] { return v16::send_local_list(*sender_, cp, list_version, update_type, entries); },
        [&] { return v201::send_local_list(*sender_, cp, list_version, update_type, entries); });
}

CommandDispatcher::Async<Status> CommandDispatcher::trigger_message(std::string cp, RequestedMessage requested_message,
                                                                    std::optional<std::int32_t> connector_id) {
    co_return co_await dispatch<Status>(
        cp, "trigger_message", "TriggerMessage",
        [&] { return v16::trigger_message(*sender_, cp, requested_message, connector_id); },
        [&] { return v201::trigger_message(*sender_, cp, requested_message, connector_id); });
}

CommandDispatcher::Async<Status> CommandDispatcher::unlock_connector(std::string cp, std::int32_t connector_id) {
    co_return co_await dispatch<Status>(
        cp, "unlock_connector", "UnlockConnector", [&] { return v16::unlock_connector(*sender_, cp, connector_id); },
        [&] { return v201::unlock_connector(*sender_, cp, connector_id); });
}

CommandDispatcher::Async<Status> CommandDispatcher::clear_charging_profile(std::string cp,
                                                                           ClearChargingProfileArgs args) {
    co_return co_await dispatch<Status>(
        cp, "clear_charging_profile", "ClearChargingProfile",
        [&] { return v16::clear_charging_profile(*sender_, cp, args); },
        [&] { return v201::clear_charging_profile(*sender_, cp, args); });
}

CommandDispatcher::Async<SetChargingProfileResult> CommandDispatcher::set_charging_profile(std::string cp,
                                                                                            std::int32_t evse_id,
                                                                                            nlohmann::json profile) {
    const auto version = session_version(cp);
    if (!version) co_return std::unexpected(version.error());
    // The profile must fit the version's schema before anything is sent or counted. The other
    // version's slot is never taken: the version was read once, here.
    if (*version == domain::OcppVersion::V16) {
        auto record = shared::ocpp::v16::from_json<shared::ocpp::v16::ChargingProfile>(profile);
        if (!record) {
            co_return std::unexpected(
                CommandError::invalid_profile(fmt::format("Invalid v1.6 ChargingProfile JSON: {}", record.error())));
        }
        co_return co_await dispatch_on<SetChargingProfileResult>(
            *version, "set_charging_profile", "SetChargingProfile",
            [&] { return v16::set_charging_profile(*sender_, cp, evse_id, std::move(*record)); }, Unsupported{});
    }
    if (profile.is_object()) {
        if (auto purpose = profile.find("chargingProfilePurpose");
            purpose != profile.end() && *purpose == "ChargePointMaxProfile") {
            *purpose = "ChargingStationMaxProfile";
        }
    }
    auto record = shared::ocpp::v201::from_json<shared::ocpp::v201::ChargingProfile>(profile);
    if (!record) {
        co_return std::unexpected(
            CommandError::invalid_profile(fmt::format("Invalid v2.0.1 ChargingProfile JSON: {}", record.error())));
    }
    co_return co_await dispatch_on<SetChargingProfileResult>(
        *version, "set_charging_profile", "SetChargingProfile", Unsupported{},
        [&] { return v201::set_charging_profile(*sender_, cp, evse_id, std::move(*record)); });
}

CommandDispatcher::Async<CompositeScheduleResult> CommandDispatcher::get_composite_schedule(
    std::string cp, std::int32_t connector_id, std::int32_t duration, std::optional<std::string> charging_rate_unit) {
    co_return co_await dispatch<CompositeScheduleResult>(
        cp, "get_composite_schedule", "GetCompositeSchedule",
        [&] { return v16::get_composite_schedule(*sender_, cp, connector_id, duration, charging_rate_unit); },
        [&] { return v201::get_composite_schedule(*sender_, cp, connector_id, duration, charging_rate_unit); });
}

CommandDispatcher::Async<Status> CommandDispatcher::reserve_now(std::string cp, ReserveNowArgs args) {
    co_return co_await dispatch<Status>(
        cp, "reserve_now", "ReserveNow", [&] { return v16::reserve_now(*sender_, cp, args); },
        [&] { return v201::reserve_now(*sender_, cp, args); });
}

CommandDispatcher::Async<Status> CommandDispatcher::cancel_reservation(std::string cp, std::int32_t reservation_id) {
    co_return co_await dispatch<Status>(
        cp, "cancel_reservation", "CancelReservation",
        [&] { return v16::cancel_reservation(*sender_, cp, reservation_id); },
        [&] { return v201::cancel_reservation(*sender_, cp, reservation_id); });
}

CommandDispatcher::Async<Status> CommandDispatcher::update_firmware(std::string cp, UpdateFirmwareArgs args) {
    co_return co_await dispatch<Status>(
        cp, "update_firmware", "UpdateFirmware", [&] { return v16::update_firmware(*sender_, cp, args); },
        [&] { return v201::update_firmware(*sender_, cp, args); });
}

CommandDispatcher::Async<DiagnosticsResult> CommandDispatcher::get_diagnostics(std::string cp,
                                                                               GetDiagnosticsArgs args) {
    const auto version = session_version(cp);
    if (!version) co_return std::unexpected(version.error());
    const auto start = std::chrono::steady_clock::now();
    kDispatchLog.with(log::Level::info, "Dispatching GetDiagnostics/GetLog",
                      {{"version", domain::display_name(*version)}});
    // Unlike the other commands only a successful upload request is timed and counted.
    CommandResult<DiagnosticsResult> result = std::unexpected(CommandError::unsupported_version({}));
    if (*version == domain::OcppVersion::V16) {
        result = co_await v16::get_diagnostics(*sender_, cp, std::move(args));
    } else {
        if (!args.log_type) args.log_type = "DiagnosticsLog";
        result = co_await v201::get_log(*sender_, cp, std::move(args));
    }
    if (result) record_command_latency("get_diagnostics", start);
    co_return result;
}

CommandDispatcher::Async<Status> CommandDispatcher::get_base_report(std::string cp, std::int32_t request_id,
                                                                    std::string report_base) {
    co_return co_await dispatch<Status>(cp, "get_base_report", "GetBaseReport",
                                        [] {
                                            return refused<Status>(CommandError::not_offered(
                                                "GetBaseReport is not supported for OCPP 1.6 charge points"));
                                        },
                                        [&] { return v201::get_base_report(*sender_, cp, request_id, report_base); });
}

CommandDispatcher::Async<SetVariableMonitoringResult> CommandDispatcher::set_variable_monitoring(
    std::string cp, std::vector<MonitorDescriptorDto> monitors) {
    co_return co_await dispatch<SetVariableMonitoringResult>(
        cp, "set_variable_monitoring", "SetVariableMonitoring",
        Unsupported{"SetVariableMonitoring is not supported for OCPP 1.6"},
        [&] { return v201::set_variable_monitoring(*sender_, cp, monitors); });
}

CommandDispatcher::Async<Status> CommandDispatcher::set_monitoring_base(std::string cp, std::string monitoring_base) {
    co_return co_await dispatch<Status>(cp, "set_monitoring_base", "SetMonitoringBase",
                                        Unsupported{"SetMonitoringBase is not supported for OCPP 1.6"},
                                        [&] { return v201::set_monitoring_base(*sender_, cp, monitoring_base); });
}

CommandDispatcher::Async<ClearVariableMonitoringResult> CommandDispatcher::clear_variable_monitoring(
    std::string cp, std::vector<std::int32_t> monitor_ids) {
    co_return co_await dispatch<ClearVariableMonitoringResult>(
        cp, "clear_variable_monitoring", "ClearVariableMonitoring",
        Unsupported{"ClearVariableMonitoring is not supported for OCPP 1.6"},
        [&] { return v201::clear_variable_monitoring(*sender_, cp, monitor_ids); });
}

CommandDispatcher::Async<Status> CommandDispatcher::get_charging_profiles(std::string cp, std::int32_t request_id,
                                                                          GetChargingProfilesCriteria criteria) {
    co_return co_await dispatch<Status>(cp, "get_charging_profiles", "GetChargingProfiles",
                                        Unsupported{"GetChargingProfiles is not supported for OCPP 1.6"}, [&] {
                                            return v201::get_charging_profiles(*sender_, cp, request_id, criteria);
                                        });
}

CommandDispatcher::Async<TransactionStatusResult> CommandDispatcher::get_transaction_status(
    std::string cp, std::optional<std::string> transaction_id) {
    co_return co_await dispatch<TransactionStatusResult>(
        cp, "get_transaction_status", "GetTransactionStatus",
        Unsupported{"GetTransactionStatus is not supported for OCPP 1.6"},
        [&] { return v201::get_transaction_status(*sender_, cp, transaction_id); });
}

}  // namespace velkora::app
