#pragma once
#include "domain/repositories/reservation_repository.hpp"
#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/entities/reservation_row.hpp"

#include <mutex>

namespace velkora::infra::db {

class DbReservationRepository final : public domain::ReservationRepository {
public:
    explicit DbReservationRepository(DbConnection db) : db_(std::move(db)) {}

    domain::AsyncResult<void> save(domain::Reservation reservation) override;
    domain::AsyncResult<std::optional<domain::Reservation>> find_by_id(std::int32_t id) override;
    domain::AsyncResult<void> update(domain::Reservation reservation) override;
    domain::AsyncResult<std::vector<domain::Reservation>> find_active_for_charge_point(
        std::string charge_point_id) override;
    domain::AsyncResult<std::optional<domain::Reservation>> find_active_for_connector(std::string charge_point_id,
                                                                                      std::int32_t connector_id) override;
    domain::AsyncResult<std::vector<domain::Reservation>> find_all() override;
    domain::AsyncResult<std::vector<domain::Reservation>> find_expired() override;
    domain::AsyncResult<void> cancel(std::int32_t id) override;
    domain::AsyncResult<std::int32_t> next_id() override;

private:
    DbConnection db_;
    // The reservation id is sent to the station before the row exists, so the ids handed out
    // but not yet stored are remembered here.
    std::mutex issued_mutex_;
    std::int64_t last_issued_ = 0;
};

// "Accepted", "Expired", "Used" read as themselves (exact case); any other text is Cancelled.
domain::ReservationStatus reservation_status_from_stored(std::string_view text);
domain::Reservation reservation_from_row(const ReservationRow& row);
ReservationRow reservation_to_row(const domain::Reservation& reservation);

}  // namespace velkora::infra::db
