#include "interfaces/http/modules/charge_points/dto.hpp"

#include "application/identity/password_hashing.hpp"
#include "application/identity/user_service.hpp"
#include "interfaces/http/common/body_record.hpp"

namespace velkora::http::charge_points {

namespace {

void put_optional(Json& j, const char* name, const std::optional<std::string>& value) {
    if (value) j[name] = *value;
}

std::optional<std::string> time_text(const std::optional<shared::UtcTime>& t) {
    if (!t) return std::nullopt;
    return shared::format_rfc3339_z(*t);
}

}  // namespace

ConnectorDto ConnectorDto::from_domain(const domain::Connector& c) {
    return ConnectorDto{
        .id = c.connector_id,
        .connector_id = c.connector_id,
        .status = std::string(domain::to_string(c.status)),
        .error_code = c.error_code,
        .error_info = c.error_info,
        .price_per_kwh = c.price_per_kwh,
        .currency = c.currency,
        .total_energy_wh = c.total_energy_wh,
        .total_amount = c.total_amount,
        .total_transaction_count = c.total_transaction_count,
        .shift_energy_wh = c.shift_energy_wh,
        .shift_amount = c.shift_amount,
        .shift_transaction_count = c.shift_transaction_count,
        .last_shift_reset = time_text(c.last_shift_reset),
    };
}

void to_json(Json& j, const ConnectorDto& dto) {
    j = Json::object();
    j["id"] = dto.id;
    j["connector_id"] = dto.connector_id;
    j["status"] = dto.status;
    put_optional(j, "error_code", dto.error_code);
    put_optional(j, "error_info", dto.error_info);
    j["price_per_kwh"] = dto.price_per_kwh;
    j["currency"] = dto.currency;
    j["total_energy_wh"] = dto.total_energy_wh;
    j["total_amount"] = dto.total_amount;
    j["total_transaction_count"] = dto.total_transaction_count;
    j["shift_energy_wh"] = dto.shift_energy_wh;
    j["shift_amount"] = dto.shift_amount;
    j["shift_transaction_count"] = dto.shift_transaction_count;
    put_optional(j, "last_shift_reset", dto.last_shift_reset);
}

ChargePointDto ChargePointDto::from_domain(const domain::ChargePoint& cp, bool is_online) {
    ChargePointDto dto{
        .id = cp.id,
        .ocpp_version = cp.ocpp_version ? std::optional<std::string>(domain::version_number(*cp.ocpp_version))
                                        : std::nullopt,
        .vendor = cp.vendor,
        .model = cp.model,
        .serial_number = cp.serial_number,
        .firmware_version = cp.firmware_version,
        .iccid = cp.iccid,
        .imsi = cp.imsi,
        .meter_type = cp.meter_type,
        .meter_serial_number = cp.meter_serial_number,
        .status = std::string(domain::to_string(cp.status)),
        .is_online = is_online,
        .connectors = {},
        .registered_at = shared::format_rfc3339_z(cp.registered_at),
        .last_heartbeat = time_text(cp.last_heartbeat),
    };
    dto.connectors.reserve(cp.connectors.size());
    for (const auto& c : cp.connectors) dto.connectors.push_back(ConnectorDto::from_domain(c));
    return dto;
}

void to_json(Json& j, const ChargePointDto& dto) {
    j = Json::object();
    j["id"] = dto.id;
    j["identity"] = dto.id;
    put_optional(j, "ocpp_version", dto.ocpp_version);
    put_optional(j, "vendor", dto.vendor);
    put_optional(j, "model", dto.model);
    put_optional(j, "serial_number", dto.serial_number);
    put_optional(j, "firmware_version", dto.firmware_version);
    put_optional(j, "iccid", dto.iccid);
    put_optional(j, "imsi", dto.imsi);
    put_optional(j, "meter_type", dto.meter_type);
    put_optional(j, "meter_serial_number", dto.meter_serial_number);
    j["status"] = dto.status;
    j["is_online"] = dto.is_online;
    j["connectors"] = Json::array();
    for (const auto& c : dto.connectors) j["connectors"].push_back(Json(c));
    j["registered_at"] = dto.registered_at;
    put_optional(j, "last_heartbeat", dto.last_heartbeat);
}

void to_json(Json& j, const ChargePointStats& stats) {
    j = Json::object();
    j["total"] = stats.total;
    j["online"] = stats.online;
    j["offline"] = stats.offline;
    j["charging"] = stats.charging;
}

std::expected<CreateChargePointRequest, shared::json::Error> CreateChargePointRequest::from_json(
    const shared::json::Value& value) {
    // The array form may leave out the trailing connector count.
    const bool short_array = value.is_array() && value.as_array().size() == 4;
    auto fields = short_array
                      ? BodyRecord::open(value, "CreateChargePointRequest", {"id", "vendor", "model", "serial_number"})
                      : BodyRecord::open(value, "CreateChargePointRequest",
                                         {"id", "vendor", "model", "serial_number", "num_connectors"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    CreateChargePointRequest out;
    fields->required("id", read_string, out.id);
    fields->optional("vendor", read_string, out.vendor);
    fields->optional("model", read_string, out.model);
    fields->optional("serial_number", read_string, out.serial_number);
    if (!short_array) fields->defaulted("num_connectors", read_u32, out.num_connectors);
    return fields->finish(std::move(out));
}

std::vector<ValidationFailure> CreateChargePointRequest::validate() const {
    std::vector<ValidationFailure> failures;
    const auto length = app::code_point_count(id);
    if (length < 1 || length > 64) failures.push_back({"id", "length", "id must be 1–64 characters"});
    if (num_connectors > kMaxConnectorsAtCreate)
        failures.push_back({"num_connectors", "range", "num_connectors must be 0–32"});
    return failures;
}

std::expected<SetPasswordRequest, shared::json::Error> SetPasswordRequest::from_json(const shared::json::Value& value) {
    auto fields = BodyRecord::open(value, "SetPasswordRequest", {"password"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    SetPasswordRequest out;
    fields->required("password", read_string, out.password);
    return fields->finish(std::move(out));
}

std::vector<ValidationFailure> SetPasswordRequest::validate() const {
    const auto length = app::code_point_count(password);
    if (length < 8 || length > 128) return {{"password", "length", "password must be 8–128 characters"}};
    // Station authentication compares it whole, or it is not stored.
    if (auto why = app::partly_compared(password)) return {{"password", "bytes", std::string(*why)}};
    return {};
}

void to_json(Json& j, const SetPasswordResponse& response) {
    j = Json::object();
    j["message"] = response.message;
    j["has_password"] = response.has_password;
}

}  // namespace velkora::http::charge_points
