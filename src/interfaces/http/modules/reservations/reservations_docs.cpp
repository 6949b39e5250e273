// Documentation of the reservation endpoints and their bodies.
#include "interfaces/http/openapi/catalog.hpp"

namespace velkora::http::openapi {

namespace {

// The two times are text as stored, hence no "date-time" format.
Schema reservation_dto() {
    return object("Reservation details in API responses", {
        required("id", int32_schema()),
        required("charge_point_id", string_schema()),
        required("connector_id", int32_schema()),
        required("id_tag", string_schema()),
        optional("parent_id_tag", string_schema()),
        required("expiry_date", string_schema()),
        required("status", string_schema()),
        required("created_at", string_schema()),
    });
}

Schema create_reservation_request() {
    return object("Request to create a new reservation (ReserveNow)", {
        required("charge_point_id", string_schema().describe("Charge point ID to reserve on")),
        defaulted("connector_id", int32_schema().describe("Connector ID (0 = any connector)")),
        required("id_tag", string_schema().describe("ID tag (RFID) for this reservation")),
        optional("parent_id_tag", string_schema().describe("Optional parent ID tag (group)")),
        required("expiry_date", string_schema().describe("Reservation expiry date (ISO 8601)")),
    });
}

Schema create_reservation_response() {
    return object("Response from creating a reservation", {
        required("reservation_id", int32_schema()),
        required("status", string_schema().describe(
                               "Status returned by the charge point (e.g. \"Accepted\", \"Rejected\", \"Occupied\")")),
        optional("message", string_schema()),
    });
}

Schema cancel_reservation_response() {
    return object("Response from cancelling a reservation", {
        required("status", string_schema().describe("Status returned by the charge point (\"Accepted\" or \"Rejected\")")),
        optional("message", string_schema()),
    });
}

constexpr std::string_view kTag = "Reservations";

Parameter reservation_id() { return path_param("reservation_id", "Reservation ID", int32_schema()); }

}  // namespace

ModuleDocs reservations_docs() {
    ModuleDocs docs;
    docs.operations = {
        {.method = Method::Post, .path = "/api/v1/reservations", .tag = kTag, .operation_id = "create_reservation",
         .request = named("CreateReservationRequest"),
         .responses = {{"200", "Reservation result", envelope("CreateReservationResponse")},
                       {"404", "Charge point not connected", {}},
                       {"400", "Invalid request", {}}}},
        {.method = Method::Delete, .path = "/api/v1/reservations/{reservation_id}", .tag = kTag,
         .operation_id = "cancel_reservation", .parameters = {reservation_id()},
         .responses = {{"200", "Cancellation result", envelope("CancelReservationResponse")},
                       {"404", "Reservation not found", {}}}},
        {.method = Method::Get, .path = "/api/v1/reservations", .tag = kTag, .operation_id = "list_reservations",
         .responses = {{"200", "All reservations", envelope_of_list("ReservationDto")}}},
        {.method = Method::Get, .path = "/api/v1/reservations/{reservation_id}", .tag = kTag,
         .operation_id = "get_reservation", .parameters = {reservation_id()},
         .responses = {{"200", "Reservation details", envelope("ReservationDto")}, {"404", "Not found", {}}}},
    };
    docs.components = {
        {"CreateReservationRequest", create_reservation_request},
        {"CreateReservationResponse", create_reservation_response},
        {"CancelReservationResponse", cancel_reservation_response},
        {"ReservationDto", reservation_dto},
    };
    return docs;
}

}  // namespace velkora::http::openapi
