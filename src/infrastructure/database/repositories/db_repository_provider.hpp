#pragma once
// The repositories of one server start over its one pool.
#include "domain/repositories/repository_provider.hpp"
#include "infrastructure/database/repositories/charge_point_repository.hpp"
#include "infrastructure/database/repositories/id_tag_repository.hpp"
#include "infrastructure/database/repositories/reservation_repository.hpp"
#include "infrastructure/database/sql/bind.hpp"

namespace velkora::infra::db {

class DbRepositoryProvider final : public domain::RepositoryProvider {
public:
    // No database access; cannot fail.
    explicit DbRepositoryProvider(DbConnection db)
        : charge_points_(db), id_tags_(db), reservations_(db) {
        bind_database(*this, db);
    }

    DbRepositoryProvider(const DbRepositoryProvider&) = delete;
    DbRepositoryProvider& operator=(const DbRepositoryProvider&) = delete;

    domain::ChargePointRepository& charge_points() override { return charge_points_; }
    domain::IdTagRepository& id_tags() override { return id_tags_; }
    domain::ReservationRepository& reservations() override { return reservations_; }

private:
    DbChargePointRepository charge_points_;
    DbIdTagRepository id_tags_;
    DbReservationRepository reservations_;
};

}  // namespace velkora::infra::db
