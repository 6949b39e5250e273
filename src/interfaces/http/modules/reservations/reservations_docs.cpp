// Documentation of the reservation endpoints and their bodies.
// The records' schemas come from their field tables in dto.cpp.
#include "interfaces/http/modules/reservations/dto.hpp"
#include "interfaces/http/openapi/catalog.hpp"

namespace velkora::http::openapi {

namespace {

constexpr std::string_view kTag = "Reservations";

// The cancel and the single read both call this, so the two describe the ID alike. The name must
// equal the {reservation_id} placeholder in their paths.
Parameter reservation_id() { return path_param("reservation_id", "Reservation ID", int32_schema()); }

}  // namespace

// Returns a newly built value on each call, and nothing is kept between calls.
ModuleDocs reservations_docs() {
    ModuleDocs docs;
    // Bodies are tied to their records only by the name in a string, so renaming a record in its
    // field table means changing the string here too; the compiler does not check it. The error
    // answers carry no body schema.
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
    // Supplies record descriptions to go with the names used above, so the operations need not
    // spell out any fields.
    docs.components = reservations::documented_records();
    return docs;
}

}  // namespace velkora::http::openapi
