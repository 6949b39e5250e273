/*
 * Defines the JSON form of reservation requests and answers through one field table per record.
 * The create request is read through its table by from_json, which gives either a whole record or
 * an error; the other three records are only written, through to_json. ReservationDto::of converts
 * the domain object before writing, and documented_records hands all four to the API
 * documentation.
 */
#include "interfaces/http/modules/reservations/dto.hpp"

#include "interfaces/http/common/dto_table.hpp"

namespace velkora::http::reservations {

constexpr auto describe(dto::Of<CreateReservationRequest>) {
    using R = CreateReservationRequest;
    // A connector_id that is left out or sent as null stays at the member's default, 0, so
    // {"connector_id": null} asks for any connector. The expiry date is read here as plain text;
    // nothing in this table parses it as a time.
    return dto::record(
        "CreateReservationRequest", "Request to create a new reservation (ReserveNow)",
        dto::required("charge_point_id", &R::charge_point_id, dto::kString, "Charge point ID to reserve on"),
        dto::defaulted("connector_id", &R::connector_id, dto::kInt32, "Connector ID (0 = any connector)")
            .null_keeps_default(),
        dto::required("id_tag", &R::id_tag, dto::kString, "ID tag (RFID) for this reservation"),
        dto::optional("parent_id_tag", &R::parent_id_tag, dto::kString, "Optional parent ID tag (group)"),
        dto::required("expiry_date", &R::expiry_date, dto::kString, "Reservation expiry date (ISO 8601)"));
}

// The two times are text as stored, hence no "date-time" format.
constexpr auto describe(dto::Of<ReservationDto>) {
    using R = ReservationDto;
    // parent_id_tag is the one nullable entry, matching the one std::optional member; the others
    // hold a value in every stored reservation.
    return dto::record("ReservationDto", "Reservation details in API responses", dto::required("id", &R::id, dto::kInt32),
                       dto::required("charge_point_id", &R::charge_point_id, dto::kString),
                       dto::required("connector_id", &R::connector_id, dto::kInt32),
                       dto::required("id_tag", &R::id_tag, dto::kString),
                       dto::nullable("parent_id_tag", &R::parent_id_tag, dto::kString),
                       dto::required("expiry_date", &R::expiry_date, dto::kString),
                       dto::required("status", &R::status, dto::kString),
                       dto::required("created_at", &R::created_at, dto::kString));
}

constexpr auto describe(dto::Of<CreateReservationResponse>) {
    using R = CreateReservationResponse;
    // The status is free text from the station and not a closed set, so the table gives examples
    // and lists no enum.
    return dto::record(
        "CreateReservationResponse", "Response from creating a reservation",
        dto::required("reservation_id", &R::reservation_id, dto::kInt32),
        dto::required("status", &R::status, dto::kString,
                      "Status returned by the charge point (e.g. \"Accepted\", \"Rejected\", \"Occupied\")"),
        dto::nullable("message", &R::message, dto::kString));
}

constexpr auto describe(dto::Of<CancelReservationResponse>) {
    using R = CancelReservationResponse;
    return dto::record("CancelReservationResponse", "Response from cancelling a reservation",
                       dto::required("status", &R::status, dto::kString,
                                     "Status returned by the charge point (\"Accepted\" or \"Rejected\")"),
                       dto::nullable("message", &R::message, dto::kString));
}

// Malformed input comes back as the error value, which leaves the HTTP answer to the caller.
std::expected<CreateReservationRequest, shared::json::Error> CreateReservationRequest::from_json(
    const shared::json::Value& value) {
    return dto::read<CreateReservationRequest>(value);
}

// Filled by position, so this order must follow the member order in the struct. Several neighbours
// are strings, and swapping two of them would still compile. Both times go through the same
// formatter, and the status becomes its text name.
ReservationDto ReservationDto::of(const domain::Reservation& r) {
    return ReservationDto{r.id,
                          r.charge_point_id,
                          r.connector_id,
                          r.id_tag,
                          r.parent_id_tag,
                          shared::format_rfc3339(r.expiry_date),
                          std::string(domain::to_string(r.status)),
                          shared::format_rfc3339(r.created_at)};
}

void to_json(Json& j, const ReservationDto& r) { dto::write(j, r); }
void to_json(Json& j, const CreateReservationResponse& r) { dto::write(j, r); }
void to_json(Json& j, const CancelReservationResponse& r) { dto::write(j, r); }

// The names in the tables are the ones the reservation routes pass as request and envelope names.
// A renamed or new record has to match there and be listed here.
std::vector<openapi::Component> documented_records() {
    return {dto::component<CreateReservationRequest>(), dto::component<CreateReservationResponse>(),
            dto::component<CancelReservationResponse>(), dto::component<ReservationDto>()};
}

}  // namespace velkora::http::reservations
