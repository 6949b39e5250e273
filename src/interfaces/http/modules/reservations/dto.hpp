#pragma once
// Bodies and answer forms of the reservation endpoints. Times are written with "+00:00".
#include "domain/reservation/reservation.hpp"
#include "interfaces/http/common/api_response.hpp"
#include "shared/json/value.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace velkora::http::openapi {
struct Component;
}

namespace velkora::http::reservations {

struct CreateReservationRequest {
    std::string charge_point_id;
    std::int32_t connector_id = 0;  // 0: the whole station (1.6) or any EVSE (2.0.1)
    std::string id_tag;
    std::optional<std::string> parent_id_tag;  // sent to 1.6 stations only
    std::string expiry_date;                   // RFC 3339 with an offset

    static std::expected<CreateReservationRequest, shared::json::Error> from_json(const shared::json::Value& value);
};

struct ReservationDto {
    std::int32_t id = 0;
    std::string charge_point_id;
    std::int32_t connector_id = 0;
    std::string id_tag;
    std::optional<std::string> parent_id_tag;  // null when absent
    std::string expiry_date;
    std::string status;
    std::string created_at;

    static ReservationDto of(const domain::Reservation& reservation);
};
void to_json(Json& j, const ReservationDto& dto);

struct CreateReservationResponse {
    std::int32_t reservation_id = 0;
    std::string status;
    std::optional<std::string> message;
};
void to_json(Json& j, const CreateReservationResponse& r);

struct CancelReservationResponse {
    std::string status;
    std::optional<std::string> message;
};
void to_json(Json& j, const CancelReservationResponse& r);

// The records above that the API documents, each named and described by its field table.
std::vector<openapi::Component> documented_records();

}  // namespace velkora::http::reservations
