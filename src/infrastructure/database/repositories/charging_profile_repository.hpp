/*
 * Declares the SQL-backed charging profile repository, whose one piece of state is the database
 * connection handle.
 */
#pragma once
#include "domain/repositories/charging_profile_repository.hpp"
#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/entities/charging_profile_row.hpp"

namespace velkora::infra::db {

// Holds no cache, so each call works on the rows as they are in the database at that moment.
class DbChargingProfileRepository final : public domain::ChargingProfileRepository {
public:
    explicit DbChargingProfileRepository(DbConnection db) : db_(std::move(db)) {}

    // Answers the profile as stored, which can differ from the argument: it is forced active and
    // its timestamps are replaced.
    domain::AsyncResult<domain::ChargingProfile> save(domain::ChargingProfile profile) override;
    domain::AsyncResult<std::vector<domain::ChargingProfile>> find_active_for_charge_point(
        std::string charge_point_id) override;
    domain::AsyncResult<std::vector<domain::ChargingProfile>> find_all_for_charge_point(
        std::string charge_point_id) override;
    // The deactivate methods answer how many rows went from active to inactive; 0 is a normal
    // result and not an error.
    domain::AsyncResult<std::uint64_t> deactivate_by_profile_id(std::string charge_point_id,
                                                                std::int32_t profile_id) override;
    domain::AsyncResult<std::uint64_t> deactivate_by_criteria(std::string charge_point_id,
                                                              std::optional<std::int32_t> evse_id,
                                                              std::optional<std::string> purpose,
                                                              std::optional<std::int32_t> stack_level) override;
    domain::AsyncResult<std::uint64_t> deactivate_all(std::string charge_point_id) override;

private:
    DbConnection db_;
};

}  // namespace velkora::infra::db
