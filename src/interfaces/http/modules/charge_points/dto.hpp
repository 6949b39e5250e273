#pragma once
// How the API shows stations and connectors, and the bodies of the station and password
// endpoints. The stored password hash never leaves the server.
#include "domain/charge_point/charge_point.hpp"
#include "interfaces/http/common/api_response.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "shared/json/value.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace velkora::http::openapi {
struct Component;
}

namespace velkora::http::charge_points {

// Optional members are left out when empty; times are RFC 3339 with "Z".
struct ConnectorDto {
    std::int64_t id = 0;  // the connector number, twice
    std::int64_t connector_id = 0;
    std::string status;
    std::optional<std::string> error_code;
    std::optional<std::string> error_info;
    std::int64_t price_per_kwh = 0;
    std::string currency;
    std::int64_t total_energy_wh = 0;
    std::int64_t total_amount = 0;
    std::int32_t total_transaction_count = 0;
    std::int64_t shift_energy_wh = 0;
    std::int64_t shift_amount = 0;
    std::int32_t shift_transaction_count = 0;
    std::optional<std::string> last_shift_reset;

    static ConnectorDto from_domain(const domain::Connector& connector);
};
void to_json(Json& j, const ConnectorDto& dto);

struct ChargePointDto {
    std::string id;
    std::optional<std::string> ocpp_version;  // "1.6", "2.0.1", "2.1"
    std::optional<std::string> vendor;
    std::optional<std::string> model;
    std::optional<std::string> serial_number;
    std::optional<std::string> firmware_version;
    std::optional<std::string> iccid;
    std::optional<std::string> imsi;
    std::optional<std::string> meter_type;
    std::optional<std::string> meter_serial_number;
    std::string status;
    bool is_online = false;  // the live session, not the stored status
    std::vector<ConnectorDto> connectors;
    std::string registered_at;
    std::optional<std::string> last_heartbeat;

    static ChargePointDto from_domain(const domain::ChargePoint& charge_point, bool is_online);
};
void to_json(Json& j, const ChargePointDto& dto);

struct ChargePointStats {
    std::uint32_t total = 0;
    std::uint32_t online = 0;
    std::uint32_t offline = 0;
    std::uint32_t charging = 0;  // connected stations with at least one charging connector
};
void to_json(Json& j, const ChargePointStats& stats);

inline constexpr std::uint32_t kMaxConnectorsAtCreate = 32;

struct CreateChargePointRequest {
    std::string id;  // 1-64 characters, as given
    std::optional<std::string> vendor;
    std::optional<std::string> model;
    std::optional<std::string> serial_number;
    std::uint32_t num_connectors = 0;

    static std::expected<CreateChargePointRequest, shared::json::Error> from_json(const shared::json::Value& value);
    std::vector<ValidationFailure> validate() const;
};

struct SetPasswordRequest {
    std::string password;  // 8-128 characters, as given

    static std::expected<SetPasswordRequest, shared::json::Error> from_json(const shared::json::Value& value);
    std::vector<ValidationFailure> validate() const;
};

struct SetPasswordResponse {
    std::string message;
    bool has_password = false;
};
void to_json(Json& j, const SetPasswordResponse& response);

// The records above that the API documents, each named and described by its field table.
std::vector<openapi::Component> documented_records();

}  // namespace velkora::http::charge_points
