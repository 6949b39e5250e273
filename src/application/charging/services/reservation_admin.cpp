#include "application/charging/services/reservation_admin.hpp"

#include "domain/repositories/repository_provider.hpp"

namespace velkora::app {

domain::AsyncResult<std::vector<domain::Reservation>> ReservationAdminService::list() {
    co_return co_await repositories_->reservations().find_all();
}

domain::AsyncResult<std::optional<domain::Reservation>> ReservationAdminService::get(std::int32_t reservation_id) {
    co_return co_await repositories_->reservations().find_by_id(reservation_id);
}

domain::AsyncResult<std::int32_t> ReservationAdminService::next_id() {
    co_return co_await repositories_->reservations().next_id();
}

domain::AsyncResult<void> ReservationAdminService::save(domain::Reservation reservation) {
    co_return co_await repositories_->reservations().save(std::move(reservation));
}

domain::AsyncResult<void> ReservationAdminService::cancel(std::int32_t reservation_id) {
    co_return co_await repositories_->reservations().cancel(reservation_id);
}

}  // namespace velkora::app
