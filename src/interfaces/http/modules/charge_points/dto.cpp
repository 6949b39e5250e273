/*
 * Converts stations and connectors from the domain into the records the API shows, and checks the
 * bodies that clients send. On the way out, from_domain copies a domain object into a flat record
 * of texts and numbers, and to_json writes it by its field table. On the way in, from_json settles
 * only the shape of the JSON; validate() is a separate step that has to run afterwards, before the
 * values are used. The same tables give the schemas of the API document, so a changed table
 * changes both the JSON and its description.
 */
#include "interfaces/http/modules/charge_points/dto.hpp"

#include "application/identity/password_hashing.hpp"
#include "application/identity/user_service.hpp"
#include "interfaces/http/common/dto_table.hpp"

namespace velkora::http::charge_points {

namespace {

// An absent time stays absent and is not turned into an empty text, so the optional field is left
// out of the JSON.
std::optional<std::string> time_text(const std::optional<shared::UtcTime>& t) {
    if (!t) return std::nullopt;
    return shared::format_rfc3339_z(*t);
}

}  // namespace

// The connector number fills both id and connector_id: connector 2 is shown with 2 in each. The
// price and currency are lifted out of the nested pricing, and the totals and shift counters are
// copied without conversion.
ConnectorDto ConnectorDto::from_domain(const domain::Connector& c) {
    return ConnectorDto{
        .id = c.connector_id,
        .connector_id = c.connector_id,
        .status = std::string(domain::to_string(c.status)),
        .error_code = c.error_code,
        .error_info = c.error_info,
        .price_per_kwh = c.pricing.price_per_kwh,
        .currency = c.pricing.currency,
        .total_energy_wh = c.total_energy_wh,
        .total_amount = c.total_amount,
        .total_transaction_count = c.total_transaction_count,
        .shift_energy_wh = c.shift_energy_wh,
        .shift_amount = c.shift_amount,
        .shift_transaction_count = c.shift_transaction_count,
        .last_shift_reset = time_text(c.last_shift_reset),
    };
}

constexpr auto describe(dto::Of<ConnectorDto>) {
    using R = ConnectorDto;
    // The times in these records are texts that from_domain has already formatted. kDateTime
    // describes such a text as a date and time, while kString is used for plain ones. Amounts are
    // whole minor units, so no fraction is lost in JSON.
    return dto::record(
        "ConnectorDto", "Connector (plug) DTO", dto::required("id", &R::id, dto::kUint32),
        dto::required("connector_id", &R::connector_id, dto::kUint32, "Alias for id (for backward compatibility)"),
        dto::required("status", &R::status, dto::kString), dto::optional("error_code", &R::error_code, dto::kString),
        dto::optional("error_info", &R::error_info, dto::kString),
        dto::required("price_per_kwh", &R::price_per_kwh, dto::kInt64,
                      "Price per kWh in minor units (e.g. 150 = 1.50 UZS)"),
        dto::required("currency", &R::currency, dto::kString),
        dto::required("total_energy_wh", &R::total_energy_wh, dto::kInt64),
        dto::required("total_amount", &R::total_amount, dto::kInt64),
        dto::required("total_transaction_count", &R::total_transaction_count, dto::kInt32),
        dto::required("shift_energy_wh", &R::shift_energy_wh, dto::kInt64),
        dto::required("shift_amount", &R::shift_amount, dto::kInt64),
        dto::required("shift_transaction_count", &R::shift_transaction_count, dto::kInt32),
        dto::optional("last_shift_reset", &R::last_shift_reset, dto::kDateTime));
}

void to_json(Json& j, const ConnectorDto& record) { dto::write(j, record); }

// The stored record cannot tell whether the station is connected now, so the caller passes that
// in. The stored status is shown beside it, and the two may disagree.
ChargePointDto ChargePointDto::from_domain(const domain::ChargePoint& cp, bool is_online) {
    // The version is wrapped in an optional explicitly because the two branches of the conditional
    // need a common type, which a plain string and nullopt do not have. A station whose version is
    // not yet known has no value here.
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
    // The number of connectors is known, so one allocation is enough. A station without connectors
    // gives an empty array, not a missing field.
    dto.connectors.reserve(cp.connectors.size());
    for (const auto& c : cp.connectors) dto.connectors.push_back(ConnectorDto::from_domain(c));
    return dto;
}

// `identity` is the id again, for older clients.
constexpr auto describe(dto::Of<ChargePointDto>) {
    using R = ChargePointDto;
    // Both "id" and "identity" are bound to the member id, so they cannot differ in the output.
    // The second is written only, as a body must not be able to set the same member twice.
    return dto::record(
        "ChargePointDto", "Charge Point API representation", dto::required("id", &R::id, dto::kString),
        dto::required("identity", &R::id, dto::kString, "Identity (same as id, for backward compatibility)")
            .written_only(),
        dto::optional("ocpp_version", &R::ocpp_version, dto::kString,
                      "OCPP protocol version: \"1.6\", \"2.0.1\", \"2.1\""),
        dto::optional("vendor", &R::vendor, dto::kString), dto::optional("model", &R::model, dto::kString),
        dto::optional("serial_number", &R::serial_number, dto::kString),
        dto::optional("firmware_version", &R::firmware_version, dto::kString),
        dto::optional("iccid", &R::iccid, dto::kString), dto::optional("imsi", &R::imsi, dto::kString),
        dto::optional("meter_type", &R::meter_type, dto::kString),
        dto::optional("meter_serial_number", &R::meter_serial_number, dto::kString),
        dto::required("status", &R::status, dto::kString), dto::required("is_online", &R::is_online, dto::kBoolean),
        dto::required("connectors", &R::connectors, dto::array_of(dto::ref("ConnectorDto"))),
        dto::required("registered_at", &R::registered_at, dto::kDateTime),
        dto::optional("last_heartbeat", &R::last_heartbeat, dto::kDateTime));
}

void to_json(Json& j, const ChargePointDto& record) { dto::write(j, record); }

constexpr auto describe(dto::Of<ChargePointStats>) {
    using R = ChargePointStats;
    // The counters are 32 bits wide, narrower than the counts from storage, so they have to be
    // brought into range before this record is filled.
    return dto::record("ChargePointStats", "Charge point statistics", dto::required("total", &R::total, dto::kUint32),
                       dto::required("online", &R::online, dto::kUint32),
                       dto::required("offline", &R::offline, dto::kUint32),
                       dto::required("charging", &R::charging, dto::kUint32));
}

void to_json(Json& j, const ChargePointStats& stats) { dto::write(j, stats); }

constexpr auto describe(dto::Of<CreateChargePointRequest>) {
    using R = CreateChargePointRequest;
    // The order of the fields matters here, since a body may also be an array. num_connectors must
    // stay last, because from_json lets a shorter array omit the trailing field. Being defaulted,
    // it is 0 when left out.
    return dto::record(
        "CreateChargePointRequest", "Request body for creating a charge point via REST API",
        dto::required("id", &R::id, dto::kString, "Unique charge point identity (e.g. \"CP001\")"),
        dto::optional("vendor", &R::vendor, dto::kString, "Vendor name"),
        dto::optional("model", &R::model, dto::kString, "Model name"),
        dto::optional("serial_number", &R::serial_number, dto::kString, "Serial number"),
        dto::defaulted("num_connectors", &R::num_connectors, dto::kUint32, "Number of connectors to auto-create (1-based)"));
}

std::expected<CreateChargePointRequest, shared::json::Error> CreateChargePointRequest::from_json(
    const shared::json::Value& value) {
    // The array form may leave out the trailing connector count.
    const bool short_array = value.is_array() && value.as_array().size() == 4;
    // The second argument tells the reader how many fields to expect. An array of four elements
    // passes 4 and so ends at serial_number, leaving num_connectors at 0; an array of another
    // size, or an object, passes SIZE_MAX, which sets no such limit.
    return dto::read<CreateChargePointRequest>(value, short_array ? 4 : SIZE_MAX);
}

// Gathers the failures instead of stopping at the first, so a client can mend them in one go. An
// empty result means the body is valid. An id may appear twice, once for its length and once for
// its characters.
std::vector<ValidationFailure> CreateChargePointRequest::validate() const {
    std::vector<ValidationFailure> failures;
    // Counted in code points, not bytes: 64 letters of two bytes each in UTF-8 take 128 bytes and
    // still pass the length check. An empty id has length 0 and fails it.
    const auto length = app::code_point_count(id);
    if (length < 1 || length > 64) failures.push_back({"id", "length", "id must be 1–64 characters"});
    // Which characters an id may hold is decided by the domain, whose explanation is passed on in
    // its own words.
    if (auto fault = domain::charge_point_id_fault(id)) failures.push_back({"id", "characters", std::string(*fault)});
    // The type is unsigned, so only the upper bound needs a check: 0 and 32 pass, 33 fails. The
    // message spells out the limit, so it has to be changed together with kMaxConnectorsAtCreate.
    if (num_connectors > kMaxConnectorsAtCreate)
        failures.push_back({"num_connectors", "range", "num_connectors must be 0–32"});
    return failures;
}

constexpr auto describe(dto::Of<SetPasswordRequest>) {
    return dto::record(
        "SetPasswordRequest",
        "Request to set or update a charge point's WebSocket authentication password.\n\n"
        "Used for OCPP Security Profile 1 (Basic Auth).\n"
        "The charge point will authenticate with `Authorization: Basic base64(id:password)`.",
        dto::required("password", &SetPasswordRequest::password, dto::kString,
                      "The new password for the charge point (min 8 characters).\n"
                      "Set to `null` or omit to remove the password (disable Basic Auth for this CP)."));
}

// Reads the shape only; a password that is too short is still accepted here and is refused by
// validate().
std::expected<SetPasswordRequest, shared::json::Error> SetPasswordRequest::from_json(const shared::json::Value& value) {
    return dto::read<SetPasswordRequest>(value);
}

// Reports one failure at most, unlike the check of a new station: the byte rule is asked only once
// the length is right.
std::vector<ValidationFailure> SetPasswordRequest::validate() const {
    // Length is counted in code points, so 8 and 128 are both accepted whatever the number of
    // bytes. The byte rule below is therefore needed as well: a password can be within 128
    // characters and yet take far more bytes.
    const auto length = app::code_point_count(password);
    if (length < 8 || length > 128) return {{"password", "length", "password must be 8–128 characters"}};
    // Station authentication compares it whole, or it is not stored.
    if (auto why = app::partly_compared(password)) return {{"password", "bytes", std::string(*why)}};
    return {};
}

constexpr auto describe(dto::Of<SetPasswordResponse>) {
    // Setting and removing a password share this answer; has_password tells a client which state
    // holds now without its having to read the message.
    return dto::record("SetPasswordResponse", "Response after setting a charge point password.",
                       dto::required("message", &SetPasswordResponse::message, dto::kString),
                       dto::required("has_password", &SetPasswordResponse::has_password, dto::kBoolean,
                                     "Whether the charge point now has a password configured."));
}

void to_json(Json& j, const SetPasswordResponse& response) { dto::write(j, response); }

std::vector<openapi::Component> documented_records() {
    // Lists each record described above. The connector comes along because the station record
    // refers to it by name.
    return {dto::component<ConnectorDto>(),       dto::component<ChargePointDto>(),
            dto::component<ChargePointStats>(),   dto::component<CreateChargePointRequest>(),
            dto::component<SetPasswordRequest>(), dto::component<SetPasswordResponse>()};
}

}  // namespace velkora::http::charge_points
