#include "interfaces/http/modules/reservations/dto.hpp"

#include "interfaces/http/common/body_record.hpp"

namespace velkora::http::reservations {

namespace {

auto read_i32 = [](const shared::json::Value& v) { return shared::json::kStrictReader.integer<std::int32_t>(v); };

Json nullable(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

std::expected<CreateReservationRequest, shared::json::Error> CreateReservationRequest::from_json(
    const shared::json::Value& value) {
    auto fields = BodyRecord::open(value, "CreateReservationRequest",
                                   {"charge_point_id", "connector_id", "id_tag", "parent_id_tag", "expiry_date"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    CreateReservationRequest out;
    std::optional<std::int32_t> connector_id;
    fields->required("charge_point_id", read_string, out.charge_point_id);
    fields->optional("connector_id", read_i32, connector_id);
    fields->required("id_tag", read_string, out.id_tag);
    fields->optional("parent_id_tag", read_string, out.parent_id_tag);
    fields->required("expiry_date", read_string, out.expiry_date);
    out.connector_id = connector_id.value_or(0);
    return fields->finish(std::move(out));
}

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

void to_json(Json& j, const ReservationDto& r) {
    j = Json::object();
    j["id"] = r.id;
    j["charge_point_id"] = r.charge_point_id;
    j["connector_id"] = r.connector_id;
    j["id_tag"] = r.id_tag;
    j["parent_id_tag"] = nullable(r.parent_id_tag);
    j["expiry_date"] = r.expiry_date;
    j["status"] = r.status;
    j["created_at"] = r.created_at;
}

void to_json(Json& j, const CreateReservationResponse& r) {
    j = Json::object();
    j["reservation_id"] = r.reservation_id;
    j["status"] = r.status;
    j["message"] = nullable(r.message);
}

void to_json(Json& j, const CancelReservationResponse& r) {
    j = Json::object();
    j["status"] = r.status;
    j["message"] = nullable(r.message);
}

}  // namespace velkora::http::reservations
