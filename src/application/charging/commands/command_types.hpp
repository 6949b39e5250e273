#pragma once
// Arguments and results of the operator commands, independent of the OCPP version, and the record of
// each station command (namespace `command`): its arguments and its result. How each is sent to a
// station of either version is its file in station/.
#include "shared/time/rfc3339.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::app {

using shared::UtcTime;

// ---- arguments ----

struct VariableSelector {
    std::string component;
    std::string variable;
};

struct VariableAssignment {
    std::string component;
    std::string variable;
    std::string value;
};

struct MonitorDescriptorDto {
    std::string component;
    std::string variable;
    std::string monitor_type;
    std::optional<std::int32_t> id{};
    double value = 0;
    std::optional<bool> transaction{};
    std::uint8_t severity = 0;  // 0 to 9
};

struct LocalAuthEntry {
    std::string id_tag;
    std::optional<std::string> status;
    std::optional<std::string> expiry_date;  // RFC 3339; an unreadable text is sent without expiry
    std::optional<std::string> parent_id_tag{};
};

struct GetChargingProfilesCriteria {
    std::optional<std::int32_t> evse_id;
    std::optional<std::string> purpose;
    std::optional<std::int32_t> stack_level{};
    std::optional<std::vector<std::int32_t>> profile_ids;
};

// The status words a local-list entry may carry, in any letter case: accepted, blocked, expired,
// invalid, concurrenttx / concurrent_tx, noallowedcredit / no_allowed_credit.
bool is_local_list_status(std::string_view text);
// The charging-profile purpose names of both versions, exact: TxProfile, TxDefaultProfile,
// ChargePointMaxProfile, ChargingStationMaxProfile, ChargingStationExternalConstraints.
bool is_profile_purpose(std::string_view text);

// The six OCPP 1.6 MessageTrigger values.
enum class RequestedMessage {
    BootNotification,
    DiagnosticsStatusNotification,
    FirmwareStatusNotification,
    Heartbeat,
    MeterValues,
    StatusNotification,
};

struct ClearChargingProfileArgs {
    std::optional<std::int32_t> profile_id;
    std::optional<std::int32_t> connector_or_evse_id{};
    std::optional<std::string> purpose;
    std::optional<std::int32_t> stack_level{};
};

struct UpdateFirmwareArgs {
    std::string location;
    UtcTime retrieve_date{};
    std::optional<std::int32_t> retries{};
    std::optional<std::int32_t> retry_interval{};
};

struct GetDiagnosticsArgs {
    std::string location;
    std::optional<std::int32_t> retries{};
    std::optional<std::int32_t> retry_interval{};
    std::optional<UtcTime> start_time{};
    std::optional<UtcTime> stop_time{};
    std::optional<std::string> log_type{};
};

struct ReserveNowArgs {
    std::int32_t reservation_id = 0;
    std::int32_t connector_id = 0;
    std::string id_tag;
    std::optional<std::string> parent_id_tag;
    UtcTime expiry_date{};
};

// ---- results ----

struct DataTransferResult {
    std::string status;
    std::optional<nlohmann::json> data;  // as the station sent it (a 2.0.1 station may send any JSON)
};

// What a SetChargingProfile sent, in the version-neutral form the stored record is made from.
struct SentChargingProfile {
    std::int64_t profile_id = 0;
    std::int64_t stack_level = 0;
    std::string purpose;
    std::string kind;
    std::optional<std::string> recurrency_kind;
    std::optional<UtcTime> valid_from;
    std::optional<UtcTime> valid_to;
    nlohmann::json schedule;  // the chargingSchedule member as written to the station
};

struct SetChargingProfileResult {
    std::string status;
    SentChargingProfile sent;
};

struct ConfigurationEntry {
    std::string key;
    std::optional<std::string> value;
    bool readonly = false;
};

struct ConfigurationResult {
    std::vector<ConfigurationEntry> configuration;
    std::vector<std::string> unknown_keys;
};

struct CompositeScheduleResult {
    std::string status;
    std::optional<nlohmann::json> schedule{};
    std::optional<std::int32_t> connector_id{};
    std::optional<std::string> schedule_start{};
};

struct VariableResult {
    std::string component;
    std::string variable;
    std::optional<std::string> value;
    std::string status;
};

struct GetVariablesResult {
    std::vector<VariableResult> results;
};

struct SetVariableStatus {
    std::string component;
    std::string variable;
    std::string status;
};

struct SetVariablesResult {
    std::vector<SetVariableStatus> results;
};

struct MonitoringResultEntry {
    std::string component;
    std::string variable;
    std::string status;
    std::optional<std::int32_t> monitor_id;
    std::string monitor_type;
};

struct SetVariableMonitoringResult {
    std::vector<MonitoringResultEntry> results;
};

struct ClearMonitoringEntry {
    std::int32_t id = 0;
    std::string status;
};

struct ClearVariableMonitoringResult {
    std::vector<ClearMonitoringEntry> results;
};

struct DiagnosticsResult {
    std::string status;
    std::optional<std::string> file_name;
};

struct TransactionStatusResult {
    std::optional<bool> ongoing_indicator;
    bool messages_in_queue = false;
};

// ---- the station commands, sent by CommandDispatcher::send ----

namespace command {

struct RemoteStart {
    using Result = std::string;
    std::string id_tag;
    std::optional<std::int32_t> connector_id;
};

struct RemoteStop {
    using Result = std::string;
    std::int32_t transaction_id = 0;
    // The 2.0.1 station's own id of the transaction when it is known; otherwise the 2.0.1 request
    // names the transaction by its number as text.
    std::optional<std::string> station_transaction_id;
};

struct Reset {
    using Result = std::string;
    bool hard = false;
};

struct ChangeAvailability {
    using Result = std::string;
    std::int32_t connector_id = 0;
    bool inoperative = false;
};

struct GetConfiguration {
    using Result = ConfigurationResult;
    std::optional<std::vector<std::string>> keys;
};

struct ChangeConfiguration {
    using Result = std::string;
    std::string key;
    std::string value;
};

struct GetVariables {
    using Result = GetVariablesResult;
    std::vector<VariableSelector> variables;
};

struct SetVariables {
    using Result = SetVariablesResult;
    std::vector<VariableAssignment> variables;
};

struct ClearCache {
    using Result = std::string;
};

struct DataTransfer {
    using Result = DataTransferResult;
    std::string vendor_id;
    std::optional<std::string> message_id;
    std::optional<std::string> data;
};

struct GetLocalListVersion {
    using Result = std::int32_t;
};

struct SendLocalList {
    using Result = std::string;
    std::int32_t list_version = 0;
    std::string update_type;  // Full or Differential
    std::optional<std::vector<LocalAuthEntry>> entries;
};

struct TriggerMessage {
    using Result = std::string;
    RequestedMessage requested_message = RequestedMessage::BootNotification;
    std::optional<std::int32_t> connector_id;
};

struct UnlockConnector {
    using Result = std::string;
    std::int32_t connector_id = 0;
};

struct ClearChargingProfile : ClearChargingProfileArgs {
    using Result = std::string;
};

struct SetChargingProfile {
    using Result = SetChargingProfileResult;
    std::int32_t evse_id = 0;  // 0: the whole station
    // The caller's JSON charging profile; it must fit the version's schema. For 2.0.1 the 1.6
    // purpose name ChargePointMaxProfile is read as ChargingStationMaxProfile.
    nlohmann::json profile;
};

struct GetCompositeSchedule {
    using Result = CompositeScheduleResult;
    std::int32_t connector_id = 0;
    std::int32_t duration = 0;  // seconds
    std::optional<std::string> charging_rate_unit;
};

struct ReserveNow : ReserveNowArgs {
    using Result = std::string;
};

struct CancelReservation {
    using Result = std::string;
    std::int32_t reservation_id = 0;
};

struct UpdateFirmware : UpdateFirmwareArgs {
    using Result = std::string;
};

struct GetDiagnostics : GetDiagnosticsArgs {
    using Result = DiagnosticsResult;
};

struct GetBaseReport {
    using Result = std::string;
    std::int32_t request_id = 0;
    std::string report_base;
};

struct SetVariableMonitoring {
    using Result = SetVariableMonitoringResult;
    std::vector<MonitorDescriptorDto> monitors;
};

struct SetMonitoringBase {
    using Result = std::string;
    std::string monitoring_base;
};

struct ClearVariableMonitoring {
    using Result = ClearVariableMonitoringResult;
    std::vector<std::int32_t> monitor_ids;
};

struct GetChargingProfiles {
    using Result = std::string;
    std::int32_t request_id = 0;
    GetChargingProfilesCriteria criteria;
};

struct GetTransactionStatus {
    using Result = TransactionStatusResult;
    std::optional<std::string> transaction_id;
};

}  // namespace command

}  // namespace velkora::app
