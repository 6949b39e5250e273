/*
 * Typed records that carry station commands between HTTP and the handlers, with the conversions at
 * both ends. A body goes through its record's from_json, which yields either a filled record or an
 * error; a query goes through read_query instead. Answers take the opposite path: a filled
 * response record is turned into JSON by the to_json overload for its type. The records are plain
 * aggregates with no shared state, and they enforce no rules between their fields, so a check that
 * spans several fields belongs in the functions that read or use them.
 */
#pragma once
// Bodies, queries and answers of the station command endpoints. Bodies are JSON objects (unknown
// members ignored) or arrays of all their fields in declaration order; optional fields may be
// absent or null. Answers are written with their keys in declaration order.
#include "interfaces/http/common/api_response.hpp"
#include "shared/json/value.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace velkora::http {
// Declarations are enough here because the reader is only passed by reference and the two openapi
// types appear only inside return types. Code that calls parameters() or documented_records()
// needs the full definitions, since a vector of an incomplete type cannot be used or destroyed.
class QueryReader;
}
namespace velkora::http::openapi {
struct Component;
struct Parameter;
}

namespace velkora::http::commands {

// Holds the record or the error, never both. Test it before dereferencing: reading the record with
// * while an error is held is undefined behaviour, whereas value() throws.
template <typename T>
using BodyResult = std::expected<T, shared::json::Error>;

// ---- remote control ----

struct RemoteStartRequest {
    std::string id_tag;
    // In the array form an unset optional still takes its place as null, for example ["TAG", null,
    // "energy", 10.5, null] for this record. Inserting or reordering fields therefore changes what
    // array callers must send, and also affects positional brace initialisation in C++.
    std::optional<std::uint32_t> connector_id;
    std::optional<std::string> limit_type;  // "energy", "amount" or "soc"
    // Independent of limit_type as far as the types go: either can be set without the other, so
    // test both before treating them as a pair.
    std::optional<double> limit_value;
    std::optional<std::string> external_order_id;
    static BodyResult<RemoteStartRequest> from_json(const shared::json::Value& value);
};

struct RemoteStopRequest {
    std::int32_t transaction_id = 0;
    static BodyResult<RemoteStopRequest> from_json(const shared::json::Value& value);
};

struct ResetRequest {
    // A plain string can hold other words too, so its type alone does not prove that the value is
    // one of the two.
    std::string type;  // "hard" or "soft", any letter case
    static BodyResult<ResetRequest> from_json(const shared::json::Value& value);
};

struct UnlockConnectorRequest {
    std::uint32_t connector_id = 0;
    static BodyResult<UnlockConnectorRequest> from_json(const shared::json::Value& value);
};

struct ChangeAvailabilityRequest {
    // Zero has a meaning of its own here, so it cannot double as a marker for a missing connector.
    std::uint32_t connector_id = 0;  // 0: the whole station
    std::string type;                // "operative" or "inoperative", any letter case
    static BodyResult<ChangeAvailabilityRequest> from_json(const shared::json::Value& value);
};

struct TriggerMessageRequest {
    std::string message;
    std::optional<std::uint32_t> connector_id;
    static BodyResult<TriggerMessageRequest> from_json(const shared::json::Value& value);
};

struct DataTransferRequest {
    std::string vendor_id;
    std::optional<std::string> message_id;
    // Text such as {"a":1} stays one string with its quotes escaped on the wire; it does not
    // become a nested object. The answer's data differs, as it holds a JSON value.
    std::optional<std::string> data{};  // sent as a JSON string, never parsed
    static BodyResult<DataTransferRequest> from_json(const shared::json::Value& value);
};

struct GetTransactionStatusRequest {
    // Optional text here, while RemoteStopRequest takes a required 32-bit integer, so the two ids
    // are not interchangeable without a conversion.
    std::optional<std::string> transaction_id;
    static BodyResult<GetTransactionStatusRequest> from_json(const shared::json::Value& value);
};

struct CommandResponse {
    std::string status;
    std::optional<std::string> message;
};
// Kept in the same namespace as its record so that the JSON library finds it by argument-dependent
// lookup. Moving either one elsewhere breaks the implicit conversion.
void to_json(Json& j, const CommandResponse& r);

struct DataTransferResponse {
    std::string status;
    // An empty optional and an optional holding JSON null are different states; only the first
    // means that nothing was sent. The default nlohmann::json object also sorts its keys, so the
    // station's own key order is not kept inside this value.
    std::optional<nlohmann::json> data{};  // left out when the station sent none
};
void to_json(Json& j, const DataTransferResponse& r);

struct GetTransactionStatusResponse {
    // Three states: unset, false and true. Testing the optional in a condition only asks whether
    // it is set, so one holding false still passes.
    std::optional<bool> ongoing_indicator;
    bool messages_in_queue = false;
};
void to_json(Json& j, const GetTransactionStatusResponse& r);

// ---- configuration keys and device model ----

struct ConfigurationParams {
    // Stays a single string: "A,B" is one value here, not two keys.
    std::optional<std::string> keys;  // comma-separated
    // Returns the bare record, not a BodyResult, so the return type has no error side for a
    // malformed query.
    static ConfigurationParams read_query(QueryReader& reader);
    static std::vector<openapi::Parameter> parameters();  // from the table that reads it
};

struct ChangeConfigurationRequest {
    std::string key;
    std::string value;
    static BodyResult<ChangeConfigurationRequest> from_json(const shared::json::Value& value);
};

struct ConfigValue {
    std::string key;
    // Unlike the optional fields that are left out of other answers, this key remains present, so
    // clients can tell a key without a value (null) from one set to an empty string.
    std::optional<std::string> value;  // written as null when absent
    bool readonly = false;
};
void to_json(Json& j, const ConfigValue& v);

struct ConfigurationResponse {
    std::vector<ConfigValue> configuration;
    std::vector<std::string> unknown_keys;
};
void to_json(Json& j, const ConfigurationResponse& r);

struct VariableSelectorDto {
    std::string component;
    std::string variable;
    static BodyResult<VariableSelectorDto> from_json(const shared::json::Value& value);
};

struct GetVariablesRequest {
    // The elements have a from_json of their own, so the rules for one selector belong there and
    // not in the list record.
    std::vector<VariableSelectorDto> variables;
    static BodyResult<GetVariablesRequest> from_json(const shared::json::Value& value);
};

struct VariableAssignmentDto {
    std::string component;
    std::string variable;
    std::string value;
    static BodyResult<VariableAssignmentDto> from_json(const shared::json::Value& value);
};

struct SetVariablesRequest {
    std::vector<VariableAssignmentDto> variables;
    static BodyResult<SetVariablesRequest> from_json(const shared::json::Value& value);
};

struct VariableResultDto {
    std::string component;
    std::string variable;
    std::string status;
    std::optional<std::string> value;  // left out when absent
};
void to_json(Json& j, const VariableResultDto& r);

struct SetVariableStatusDto {
    std::string component;
    std::string variable;
    std::string status;
};
void to_json(Json& j, const SetVariableStatusDto& r);

// Wraps a list of per-item outcomes under one key. The matching to_json is only declared in this
// header, so using another T compiles but fails to link until dto.cpp provides that instantiation.
template <typename T>
struct ResultsResponse {
    std::vector<T> results;
};
// Written for the four result records below (dto.cpp).
template <typename T>
void to_json(Json& j, const ResultsResponse<T>& r);

// ---- reports and monitoring ----

struct GetBaseReportRequest {
    std::string report_base;
    static BodyResult<GetBaseReportRequest> from_json(const shared::json::Value& value);
};

struct GetBaseReportResponse {
    std::string status;
    std::int32_t request_id = 0;
};
void to_json(Json& j, const GetBaseReportResponse& r);

struct ReportQueryParams {
    std::optional<std::int32_t> request_id;
    static ReportQueryParams read_query(QueryReader& reader);
    static std::vector<openapi::Parameter> parameters();  // from the table that reads it
};

struct MonitorDescriptorBody {
    std::string component;
    std::string variable;
    std::string monitor_type;
    double value = 0;
    // The type holds 0 to 255. A wider number must be range-checked before it is narrowed: 300
    // cast directly would become 44.
    std::uint8_t severity = 0;
    // Unset is distinct from false, so use has_value() to learn whether the caller gave it.
    std::optional<bool> transaction;
    std::optional<std::int32_t> id;
    static BodyResult<MonitorDescriptorBody> from_json(const shared::json::Value& value);
};

struct SetVariableMonitoringRequest {
    std::vector<MonitorDescriptorBody> monitors;
    static BodyResult<SetVariableMonitoringRequest> from_json(const shared::json::Value& value);
};

struct MonitoringResultDto {
    std::string component;
    std::string variable;
    std::string status;
    std::optional<std::int32_t> monitor_id;  // left out when absent
    std::string monitor_type;
};
void to_json(Json& j, const MonitoringResultDto& r);

struct ClearVariableMonitoringRequest {
    std::vector<std::int32_t> ids;
    static BodyResult<ClearVariableMonitoringRequest> from_json(const shared::json::Value& value);
};

struct ClearMonitoringResultDto {
    std::int32_t id = 0;
    std::string status;
};
void to_json(Json& j, const ClearMonitoringResultDto& r);

struct SetMonitoringBaseRequest {
    std::string monitoring_base;
    static BodyResult<SetMonitoringBaseRequest> from_json(const shared::json::Value& value);
};

struct StatusResponse {
    std::string status;
};
void to_json(Json& j, const StatusResponse& r);

// ---- smart charging ----

struct SetChargingProfileRequest {
    std::int32_t evse_id = 0;
    // Carried as raw JSON so that one record serves differing profile layouts. A successful
    // from_json therefore says nothing about the fields inside, and the default value is JSON
    // null.
    nlohmann::json charging_profile;  // the OCPP form of the station's version
    static BodyResult<SetChargingProfileRequest> from_json(const shared::json::Value& value);
};

struct ChargingProfileQueryParams {
    // Read it with value_or(true): unset gives true and an explicit false stays false. A bare test
    // of the optional would get both cases wrong.
    std::optional<bool> active_only;  // absent: true
    static ChargingProfileQueryParams read_query(QueryReader& reader);
    static std::vector<openapi::Parameter> parameters();  // from the table that reads it
};

struct ChargingProfileDto {
    std::int32_t id = 0;
    std::string charge_point_id;
    std::int32_t evse_id = 0;
    std::int32_t profile_id = 0;
    std::int32_t stack_level = 0;
    std::string purpose;
    std::string kind;
    std::optional<std::string> recurrency_kind;  // left out when absent, as the two dates
    std::optional<std::string> valid_from;
    std::optional<std::string> valid_to;
    std::string schedule_json;
    bool is_active = true;
    std::string created_at;
    std::string updated_at;
};
void to_json(Json& j, const ChargingProfileDto& r);

struct ChargingProfileListResponse {
    std::vector<ChargingProfileDto> profiles;
};
void to_json(Json& j, const ChargingProfileListResponse& r);

struct ClearChargingProfileRequest {
    // All four fields are optional, so going by the types an object with no members fits. Code
    // that reads this record must be ready for none of them being set.
    std::optional<std::int32_t> charging_profile_id;
    std::optional<std::int32_t> evse_id;
    std::optional<std::string> charging_profile_purpose;
    std::optional<std::int32_t> stack_level;
    static BodyResult<ClearChargingProfileRequest> from_json(const shared::json::Value& value);
};

struct GetChargingProfilesHttpRequest {
    std::int32_t request_id = 0;
    std::optional<std::int32_t> evse_id;
    std::optional<std::string> purpose;
    std::optional<std::int32_t> stack_level;
    // Unset and an empty list are separate states; dereference only after checking, and do not
    // merge the two by accident.
    std::optional<std::vector<std::int32_t>> profile_ids;
    static BodyResult<GetChargingProfilesHttpRequest> from_json(const shared::json::Value& value);
};

struct GetCompositeScheduleRequest {
    std::int32_t connector_id = 0;
    std::int32_t duration = 0;
    std::optional<std::string> charging_rate_unit{};
    static BodyResult<GetCompositeScheduleRequest> from_json(const shared::json::Value& value);
};

struct GetCompositeScheduleResponse {
    std::string status;
    std::optional<nlohmann::json> schedule;
    std::optional<std::int32_t> connector_id;
    std::optional<std::string> schedule_start;
};
void to_json(Json& j, const GetCompositeScheduleResponse& r);

// ---- firmware, diagnostics, local lists ----

struct UpdateFirmwareRequest {
    std::string location;
    // Still unparsed text when from_json succeeds, so a bad date can surface after the body has
    // been accepted.
    std::string retrieve_date;  // RFC 3339 with an offset, parsed by the handler
    std::optional<std::int32_t> retries;
    std::optional<std::int32_t> retry_interval;
    static BodyResult<UpdateFirmwareRequest> from_json(const shared::json::Value& value);
};

struct GetDiagnosticsRequest {
    std::string location;
    std::optional<std::int32_t> retries;
    std::optional<std::int32_t> retry_interval;
    std::optional<std::string> start_time;
    std::optional<std::string> stop_time;
    std::optional<std::string> log_type;
    static BodyResult<GetDiagnosticsRequest> from_json(const shared::json::Value& value);
};

struct GetDiagnosticsResponse {
    std::string status;
    std::optional<std::string> filename;  // left out when absent
};
void to_json(Json& j, const GetDiagnosticsResponse& r);

struct AuthorizationEntryDto {
    std::string id_tag;
    std::optional<std::string> status;
    std::optional<std::string> expiry_date;
    std::optional<std::string> parent_id_tag;
    static BodyResult<AuthorizationEntryDto> from_json(const shared::json::Value& value);
};

struct SendLocalListRequest {
    std::int32_t list_version = 0;
    std::string update_type;
    // An absent list and an empty one stay distinguishable: null or no member leaves this unset,
    // while [] can be held as a vector of size zero.
    std::optional<std::vector<AuthorizationEntryDto>> local_authorization_list{};
    static BodyResult<SendLocalListRequest> from_json(const shared::json::Value& value);
};

struct LocalListVersionResponse {
    std::int32_t list_version = 0;
};
void to_json(Json& j, const LocalListVersionResponse& r);

// The records above that the API documents, each named and described by its field table.
std::vector<openapi::Component> documented_records();

}  // namespace velkora::http::commands
