/*
 * Fills a new reservation from the caller's values, taken as given, and stamps the creation time.
 */
#include "domain/reservation/reservation.hpp"

namespace velkora::domain {

Reservation Reservation::create(std::int32_t id, std::string charge_point_id, std::int32_t connector_id,
                                std::string id_tag, std::optional<std::string> parent_id_tag, UtcTime expiry_date) {
    // The status is not assigned below; its member default, Accepted, makes the result active.
    Reservation r;
    r.id = id;
    r.charge_point_id = std::move(charge_point_id);
    r.connector_id = connector_id;
    r.id_tag = std::move(id_tag);
    r.parent_id_tag = std::move(parent_id_tag);
    r.expiry_date = expiry_date;
    r.created_at = shared::utc_now();
    return r;
}

}  // namespace velkora::domain
