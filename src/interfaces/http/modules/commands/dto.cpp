#include "interfaces/http/modules/commands/dto.hpp"

#include "interfaces/http/common/body_record.hpp"
#include "interfaces/http/common/query.hpp"

#include <charconv>

namespace velkora::http::commands {

namespace json = shared::json;

namespace {

template <typename I>
auto read_int = [](const json::Value& v) { return json::kStrictReader.integer<I>(v); };
auto read_f64 = [](const json::Value& v) { return json::kStrictReader.f64(v); };

// A JSON array whose elements `read` reads; a bad element's error names its index.
template <typename Read>
auto array_of(Read read) {
    return [read](const json::Value& v) -> BodyResult<std::vector<typename std::invoke_result_t<Read, const json::Value&>::value_type>> {
        using T = typename std::invoke_result_t<Read, const json::Value&>::value_type;
        if (!v.is_array()) return std::unexpected(json::kStrictReader.invalid_type(v, "a sequence"));
        std::vector<T> out;
        out.reserve(v.as_array().size());
        for (std::size_t i = 0; const auto& element : v.as_array()) {
            auto item = read(element);
            if (!item) return std::unexpected(std::move(item.error().in_element(i)));
            out.push_back(std::move(*item));
            ++i;
        }
        return out;
    };
}

template <typename T>
auto record_reader = [](const json::Value& v) { return T::from_json(v); };

// The value as the OCPP message model takes it. Numbers keep their kind: integers stay integers,
// the rest become doubles (read without the locale).
nlohmann::json to_model_json(const json::Value& v) {
    switch (v.kind()) {
        case json::Kind::null: return nullptr;
        case json::Kind::boolean: return v.as_bool();
        case json::Kind::string: return v.as_string();
        case json::Kind::number: {
            const auto& literal = v.as_number().literal;
            const char* first = literal.data();
            const char* last = first + literal.size();
            if (v.as_number().is_integer()) {
                std::int64_t i = 0;
                if (auto [p, ec] = std::from_chars(first, last, i); ec == std::errc() && p == last) return i;
                std::uint64_t u = 0;
                if (auto [p, ec] = std::from_chars(first, last, u); ec == std::errc() && p == last) return u;
            }
            double d = 0;
            std::from_chars(first, last, d);
            return d;
        }
        case json::Kind::array: {
            auto out = nlohmann::json::array();
            for (const auto& e : v.as_array()) out.push_back(to_model_json(e));
            return out;
        }
        case json::Kind::object: {
            auto out = nlohmann::json::object();
            for (const auto& m : v.as_object()) out[m.name] = to_model_json(m.value);
            return out;
        }
    }
    return nullptr;
}

auto read_any = [](const json::Value& v) -> BodyResult<nlohmann::json> { return to_model_json(v); };

void put_optional(Json& j, const char* key, const auto& value) {
    if (value) j[key] = *value;
}

}  // namespace

// ---- remote control ----

BodyResult<RemoteStartRequest> RemoteStartRequest::from_json(const json::Value& value) {
    auto f = BodyRecord::open(value, "RemoteStartRequest",
                              {"id_tag", "connector_id", "limit_type", "limit_value", "external_order_id"});
    if (!f) return std::unexpected(std::move(f.error()));
    RemoteStartRequest out;
    f->required("id_tag", read_string, out.id_tag);
    f->optional("connector_id", read_int<std::uint32_t>, out.connector_id);
    f->optional("limit_type", read_string, out.limit_type);
    f->optional("limit_value", read_f64, out.limit_value);
    f->optional("external_order_id", read_string, out.external_order_id);
    return f->finish(std::move(out));
}

BodyResult<RemoteStopRequest> RemoteStopRequest::from_json(const json::Value& value) {
    auto f = BodyRecord::open(value, "RemoteStopRequest", {"transaction_id"});
    if (!f) return std::unexpected(std::move(f.error()));
    RemoteStopRequest out;
    f->required("transaction_id", read_int<std::int32_t>, out.transaction_id);
    return f->finish(out);
}

BodyResult<ResetRequest> ResetRequest::from_json(const json::Value& value) {
    auto f = BodyRecord::open(value, "ResetRequest", {"type"});
    if (!f) return std::unexpected(std::move(f.error()));
    ResetRequest out;
    f->required("type", read_string, out.type);
    return f->finish(std::move(out));
}

BodyResult<UnlockConnectorRequest> UnlockConnectorRequest::from_json(const json::Value& value) {
    auto f = BodyRecord::open(value, "UnlockConnectorRequest", {"connector_id"});
    if (!f) return std::unexpected(std::move(f.error()));
    UnlockConnectorRequest out;
    f->required("connector_id", read_int<std::uint32_t>, out.connector_id);
    return f->finish(out);
}

BodyResult<ChangeAvailabilityRequest> ChangeAvailabilityRequest::from_json(const json::Value& value) {
    auto f = BodyRecord::open(value, "ChangeAvailabilityRequest", {"connector_id", "type"});
    if (!f) return std::unexpected(std::move(f.error()));
    ChangeAvailabilityRequest out;
    f->required("connector_id", read_int<std::uint32_t>, out.connector_id);
    f->required("type", read_string, out.type);
    return f->finish(std::move(out));
}

BodyResult<TriggerMessageRequest> TriggerMessageRequest::from_json(const json::Value& value) {
    auto f = BodyRecord::open(value, "TriggerMessageRequest", {"message", "connector_id"});
    if (!f) return std::unexpected(std::move(f.error()));
    TriggerMessageRequest out;
    f->required("message", read_string, out.message);
    f->optional("connector_id", read_int<std::uint32_t>, out.connector_id);
    return f->finish(std::move(out));
}

BodyResult<DataTransferRequest> DataTransferRequest::from_json(const json::Value& value) {
    auto f = BodyRecord::open(value, "DataTransferRequest", {"vendor_id", "message_id", "data"});
    if (!f) return std::unexpected(std::move(f.error()));
    DataTransferRequest out;
    f->required("vendor_id", read_string, out.vendor_id);
    f->optional("message_id", read_string, out.message_id);
    f->optional("data", read_string, out.data);
    return f->finish(std::move(out));
}

BodyResult<GetTransactionStatusRequest> GetTransactionStatusRequest::from_json(const json::Value& value) {
    auto f = BodyRecord::open(value, "GetTransactionStatusRequest", {"transaction_id"});
    if (!f) return std::unexpected(std::move(f.error()));
    GetTransactionStatusRequest out;
    f->optional("transaction_id", read_string, out.transaction_id);
    return f->finish(std::move(out));
}

void to_json(Json& j, const CommandResponse& r) {
    j = Json::object();
    j["status"] = r.status;
    put_optional(j, "message", r.message);
}

void to_json(Json& j, const DataTransferResponse& r) {
    j = Json::object();
    j["status"] = r.status;
    if (r.data) j["data"] = Json(*r.data);
}

void to_json(Json& j, const GetTransactionStatusResponse& r) {
    j = Json::object();
    put_optional(j, "ongoing_indicator", r.ongoing_indicator);
    j["messages_in_queue"] = r.messages_in_queue;
}

// ---- configuration keys and device model ----

ConfigurationParams ConfigurationParams::read_query(QueryReader& reader) {
    ConfigurationParams p;
    reader.read("keys", p.keys);
    return p;
}

BodyResult<ChangeConfigurationRequest> ChangeConfigurationRequest::from_json(const json::Value& value) {
    auto f = BodyRecord::open(value, "ChangeConfigurationRequest", {"key", "value"});
    if (!f) return std::unexpected(std::move(f.error()));
    ChangeConfigurationRequest out;
    f->required("key", read_string, out.key);
    f->required("value", read_string, out.value);
    return f->finish(std::move(out));
}

void to_json(Json& j, const ConfigValue& v) {
    j = Json::object();
    j["key"] = v.key;
    j["value"] = v.value ? Json(*v.value) : Json(nullptr);
    j["readonly"] = v.readonly;
}

void to_json(Json& j, const ConfigurationResponse& r) {
    j = Json::object();
    j["configuration"] = Json::array();
    for (const auto& v : r.configuration) j["configuration"].push_back(Json(v));
    j["unknown_keys"] = r.unknown_keys;
}

BodyResult<VariableSelectorDto> VariableSelectorDto::from_json(const json::Value& value) {
    auto f = BodyRecord::open(value, "VariableSelector", {"component", "variable"});
    if (!f) return std::unexpected(std::move(f.error()));
    VariableSelectorDto out;
    f->required("component", read_string, out.component);
    f->required("variable", read_string, out.variable);
    return f->finish(std::move(out));
}

BodyResult<GetVariablesRequest> GetVariablesRequest::from_json(const json::Value& value) {
    auto f = BodyRecord::open(value, "GetVariablesRequest", {"variables"});
    if (!f) return std::unexpected(std::move(f.error()));
    GetVariablesRequest out;
    f->required("variables", array_of(record_reader<VariableSelectorDto>), out.variables);
    return f->finish(std::move(out));
}

BodyResult<VariableAssignmentDto> VariableAssignmentDto::from_json(const json::Value& value) {
    auto f = BodyRecord::open(value, "VariableAssignment", {"component", "variable", "value"});
    if (!f) return std::unexpected(std::move(f.error()));
    VariableAssignmentDto out;
    f->required("component", read_string, out.component);
    f->required("variable", read_string, out.variable);
    f->required("value", read_string, out.value);
    return f->finish(std::move(out));
}

BodyResult<SetVariablesRequest> SetVariablesRequest::from_json(const json::Value& value) {
    auto f = BodyRecord::open(value, "SetVariablesRequest", {"variables"});
    if (!f) return std::unexpected(std::move(f.error()));
    SetVariablesRequest out;
    f->required("variables", array_of(record_reader<VariableAssignmentDto>), out.variables);
    return f->finish(std::move(out));
}

void to_json(Json& j, const VariableResultDto& r) {
    j = Json::object();
    j["component"] = r.component;
    j["variable"] = r.variable;
    j["status"] = r.status;
    put_optional(j, "value", r.value);
}

void to_json(Json& j, const SetVariableStatusDto& r) {
    j = Json::object();
    j["component"] = r.component;
    j["variable"] = r.variable;
    j["status"] = r.status;
}

// ---- reports and monitoring ----

BodyResult<GetBaseReportRequest> GetBaseReportRequest::from_json(const json::Value& value) {
    auto f = BodyRecord::open(value, "GetBaseReportRequest", {"report_base"});
    if (!f) return std::unexpected(std::move(f.error()));
    GetBaseReportRequest out;
    f->required("report_base", read_string, out.report_base);
    return f->finish(std::move(out));
}

void to_json(Json& j, const GetBaseReportResponse& r) {
    j = Json::object();
    j["status"] = r.status;
    j["request_id"] = r.request_id;
}

ReportQueryParams ReportQueryParams::read_query(QueryReader& reader) {
    ReportQueryParams p;
    reader.read("request_id", p.request_id);
    return p;
}

BodyResult<MonitorDescriptorBody> MonitorDescriptorBody::from_json(const json::Value& value) {
    auto f = BodyRecord::open(value, "MonitorDescriptorDto",
                              {"component", "variable", "monitor_type", "value", "severity", "transaction", "id"});
    if (!f) return std::unexpected(std::move(f.error()));
    MonitorDescriptorBody out;
    f->required("component", read_string, out.component);
    f->required("variable", read_string, out.variable);
    f->required("monitor_type", read_string, out.monitor_type);
    f->required("value", read_f64, out.value);
    f->required("severity", read_int<std::uint8_t>, out.severity);
    f->optional("transaction", read_bool, out.transaction);
    f->optional("id", read_int<std::int32_t>, out.id);
    return f->finish(std::move(out));
}

BodyResult<SetVariableMonitoringRequest> SetVariableMonitoringRequest::from_json(const json::Value& value) {
    auto f = BodyRecord::open(value, "SetVariableMonitoringRequest", {"monitors"});
    if (!f) return std::unexpected(std::move(f.error()));
    SetVariableMonitoringRequest out;
    f->required("monitors", array_of(record_reader<MonitorDescriptorBody>), out.monitors);
    return f->finish(std::move(out));
}

void to_json(Json& j, const MonitoringResultDto& r) {
    j = Json::object();
    j["component"] = r.component;
    j["variable"] = r.variable;
    j["status"] = r.status;
    put_optional(j, "monitor_id", r.monitor_id);
    j["monitor_type"] = r.monitor_type;
}

BodyResult<ClearVariableMonitoringRequest> ClearVariableMonitoringRequest::from_json(const json::Value& value) {
    auto f = BodyRecord::open(value, "ClearVariableMonitoringRequest", {"ids"});
    if (!f) return std::unexpected(std::move(f.error()));
    ClearVariableMonitoringRequest out;
    f->required("ids", array_of(read_int<std::int32_t>), out.ids);
    return f->finish(std::move(out));
}

void to_json(Json& j, const ClearMonitoringResultDto& r) {
    j = Json::object();
    j["id"] = r.id;
    j["status"] = r.status;
}

BodyResult<SetMonitoringBaseRequest> SetMonitoringBaseRequest::from_json(const json::Value& value) {
    auto f = BodyRecord::open(value, "SetMonitoringBaseRequest", {"monitoring_base"});
    if (!f) return std::unexpected(std::move(f.error()));
    SetMonitoringBaseRequest out;
    f->required("monitoring_base", read_string, out.monitoring_base);
    return f->finish(std::move(out));
}

void to_json(Json& j, const StatusResponse& r) {
    j = Json::object();
    j["status"] = r.status;
}

// ---- smart charging ----

BodyResult<SetChargingProfileRequest> SetChargingProfileRequest::from_json(const json::Value& value) {
    auto f = BodyRecord::open(value, "SetChargingProfileRequest", {"evse_id", "charging_profile"});
    if (!f) return std::unexpected(std::move(f.error()));
    SetChargingProfileRequest out;
    f->required("evse_id", read_int<std::int32_t>, out.evse_id);
    f->required("charging_profile", read_any, out.charging_profile);
    return f->finish(std::move(out));
}

ChargingProfileQueryParams ChargingProfileQueryParams::read_query(QueryReader& reader) {
    ChargingProfileQueryParams p;
    reader.read("active_only", p.active_only);
    return p;
}

void to_json(Json& j, const ChargingProfileDto& r) {
    j = Json::object();
    j["id"] = r.id;
    j["charge_point_id"] = r.charge_point_id;
    j["evse_id"] = r.evse_id;
    j["profile_id"] = r.profile_id;
    j["stack_level"] = r.stack_level;
    j["purpose"] = r.purpose;
    j["kind"] = r.kind;
    put_optional(j, "recurrency_kind", r.recurrency_kind);
    put_optional(j, "valid_from", r.valid_from);
    put_optional(j, "valid_to", r.valid_to);
    j["schedule_json"] = r.schedule_json;
    j["is_active"] = r.is_active;
    j["created_at"] = r.created_at;
    j["updated_at"] = r.updated_at;
}

void to_json(Json& j, const ChargingProfileListResponse& r) {
    j = Json::object();
    j["profiles"] = Json::array();
    for (const auto& p : r.profiles) j["profiles"].push_back(Json(p));
}

BodyResult<ClearChargingProfileRequest> ClearChargingProfileRequest::from_json(const json::Value& value) {
    auto f = BodyRecord::open(value, "ClearChargingProfileRequest",
                              {"charging_profile_id", "evse_id", "charging_profile_purpose", "stack_level"});
    if (!f) return std::unexpected(std::move(f.error()));
    ClearChargingProfileRequest out;
    f->optional("charging_profile_id", read_int<std::int32_t>, out.charging_profile_id);
    f->optional("evse_id", read_int<std::int32_t>, out.evse_id);
    f->optional("charging_profile_purpose", read_string, out.charging_profile_purpose);
    f->optional("stack_level", read_int<std::int32_t>, out.stack_level);
    return f->finish(std::move(out));
}

BodyResult<GetChargingProfilesHttpRequest> GetChargingProfilesHttpRequest::from_json(const json::Value& value) {
    auto f = BodyRecord::open(value, "GetChargingProfilesHttpRequest",
                              {"request_id", "evse_id", "purpose", "stack_level", "profile_ids"});
    if (!f) return std::unexpected(std::move(f.error()));
    GetChargingProfilesHttpRequest out;
    f->required("request_id", read_int<std::int32_t>, out.request_id);
    f->optional("evse_id", read_int<std::int32_t>, out.evse_id);
    f->optional("purpose", read_string, out.purpose);
    f->optional("stack_level", read_int<std::int32_t>, out.stack_level);
    f->optional("profile_ids", array_of(read_int<std::int32_t>), out.profile_ids);
    return f->finish(std::move(out));
}

BodyResult<GetCompositeScheduleRequest> GetCompositeScheduleRequest::from_json(const json::Value& value) {
    auto f = BodyRecord::open(value, "GetCompositeScheduleRequest", {"connector_id", "duration", "charging_rate_unit"});
    if (!f) return std::unexpected(std::move(f.error()));
    GetCompositeScheduleRequest out;
    f->required("connector_id", read_int<std::int32_t>, out.connector_id);
    f->required("duration", read_int<std::int32_t>, out.duration);
    f->optional("charging_rate_unit", read_string, out.charging_rate_unit);
    return f->finish(std::move(out));
}

void to_json(Json& j, const GetCompositeScheduleResponse& r) {
    j = Json::object();
    j["status"] = r.status;
    if (r.schedule) j["schedule"] = Json(*r.schedule);
    put_optional(j, "connector_id", r.connector_id);
    put_optional(j, "schedule_start", r.schedule_start);
}

// ---- firmware, diagnostics, local lists ----

BodyResult<UpdateFirmwareRequest> UpdateFirmwareRequest::from_json(const json::Value& value) {
    auto f = BodyRecord::open(value, "UpdateFirmwareRequest", {"location", "retrieve_date", "retries", "retry_interval"});
    if (!f) return std::unexpected(std::move(f.error()));
    UpdateFirmwareRequest out;
    f->required("location", read_string, out.location);
    f->required("retrieve_date", read_string, out.retrieve_date);
    f->optional("retries", read_int<std::int32_t>, out.retries);
    f->optional("retry_interval", read_int<std::int32_t>, out.retry_interval);
    return f->finish(std::move(out));
}

BodyResult<GetDiagnosticsRequest> GetDiagnosticsRequest::from_json(const json::Value& value) {
    auto f = BodyRecord::open(value, "GetDiagnosticsRequest",
                              {"location", "retries", "retry_interval", "start_time", "stop_time", "log_type"});
    if (!f) return std::unexpected(std::move(f.error()));
    GetDiagnosticsRequest out;
    f->required("location", read_string, out.location);
    f->optional("retries", read_int<std::int32_t>, out.retries);
    f->optional("retry_interval", read_int<std::int32_t>, out.retry_interval);
    f->optional("start_time", read_string, out.start_time);
    f->optional("stop_time", read_string, out.stop_time);
    f->optional("log_type", read_string, out.log_type);
    return f->finish(std::move(out));
}

void to_json(Json& j, const GetDiagnosticsResponse& r) {
    j = Json::object();
    j["status"] = r.status;
    put_optional(j, "filename", r.filename);
}

BodyResult<AuthorizationEntryDto> AuthorizationEntryDto::from_json(const json::Value& value) {
    auto f = BodyRecord::open(value, "AuthorizationEntryDto", {"id_tag", "status", "expiry_date", "parent_id_tag"});
    if (!f) return std::unexpected(std::move(f.error()));
    AuthorizationEntryDto out;
    f->required("id_tag", read_string, out.id_tag);
    f->optional("status", read_string, out.status);
    f->optional("expiry_date", read_string, out.expiry_date);
    f->optional("parent_id_tag", read_string, out.parent_id_tag);
    return f->finish(std::move(out));
}

BodyResult<SendLocalListRequest> SendLocalListRequest::from_json(const json::Value& value) {
    auto f = BodyRecord::open(value, "SendLocalListRequest", {"list_version", "update_type", "local_authorization_list"});
    if (!f) return std::unexpected(std::move(f.error()));
    SendLocalListRequest out;
    f->required("list_version", read_int<std::int32_t>, out.list_version);
    f->required("update_type", read_string, out.update_type);
    f->optional("local_authorization_list", array_of(record_reader<AuthorizationEntryDto>),
                out.local_authorization_list);
    return f->finish(std::move(out));
}

void to_json(Json& j, const LocalListVersionResponse& r) {
    j = Json::object();
    j["list_version"] = r.list_version;
}

}  // namespace velkora::http::commands
