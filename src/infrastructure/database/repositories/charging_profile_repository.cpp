/*
 * Stores charging profiles as rows of `charging_profiles` and turns them off by flag, never by
 * deletion. Saving inserts a new active row, the two finders share one SELECT that differs by an
 * extra condition, and the three deactivate methods share one UPDATE in the same way. Finders go
 * through db_read, while whatever changes rows goes through db_call. Condition texts are fixed
 * fragments from this code, and caller values are bound, not pasted into the SQL.
 */
#include "infrastructure/database/repositories/charging_profile_repository.hpp"

#include "infrastructure/database/entities/row_codec.hpp"
#include "infrastructure/database/repositories/db_call.hpp"
#include "infrastructure/database/repositories/log_format.hpp"
#include "shared/logging/log.hpp"

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>

namespace velkora::infra::db {

using domain::AsyncResult;
using domain::ChargingProfile;

namespace {

const log::Logger kProfileDbLog("db");

// `condition` is appended right after the station test, so it must be empty or start with " AND ".
// It may hold no placeholder, because only the station id is bound.
std::vector<ChargingProfile> select_profiles(SQLite::Database& db, std::string_view condition,
                                             const std::string& charge_point_id) {
    // Our own timestamps sort as text in time order (always UTC, "+" sorts before any digit);
    // the id breaks ties between rows of one instant.
    auto st = prepare(db, fmt::format("SELECT {} FROM charging_profiles WHERE charge_point_id = ?{} "
                                         "ORDER BY created_at DESC, id DESC",
                                         kChargingProfileColumns, condition));
    st.bind_all(charge_point_id);
    std::vector<ChargingProfile> out;
    while (st.step()) out.push_back(read_charging_profile_row(st));
    return out;
}

// Deactivates the station's active rows that `condition` selects; answers how many changed.
AsyncResult<std::uint64_t> deactivate(const DbConnection& conn, std::string_view condition,
                                      const std::string& charge_point_id, auto... values) {
    // The numbered placeholders fix the order of binding: ?1 is the time, ?2 the station, and
    // `condition` counts on from ?3. Rows already inactive are skipped, so they keep their
    // `updated_at` and a repeated call answers 0.
    const std::string sql = fmt::format(
        "UPDATE charging_profiles SET is_active = 0, updated_at = ?1 WHERE charge_point_id = ?2 AND is_active = 1{}",
        condition);
    const std::string now = shared::format_rfc3339(shared::utc_now());
    // The job refers to locals and to the caller's strings. Callers await this coroutine in the
    // same expression, which keeps their arguments alive until the job has ended.
    co_return co_await db_call(conn, [&](SQLite::Database& db) -> std::uint64_t {
        auto st = prepare(db, sql);
        st.bind_all(now, charge_point_id, values...);
        return static_cast<std::uint64_t>(st.exec());
    });
}

}  // namespace

AsyncResult<ChargingProfile> DbChargingProfileRepository::save(ChargingProfile profile) {
    kProfileDbLog.debug("Saving charging profile: cp={}, profile_id={}, evse={}, purpose={}", profile.charge_point_id,
                        profile.profile_id, profile.evse_id, profile.purpose);
    // Stored active, created and updated now.
    profile.is_active = true;
    // One clock reading serves both columns, so a new row has equal creation and update times.
    profile.created_at = profile.updated_at = shared::utc_now();
    co_return co_await db_call(db_, [&](SQLite::Database& db) {
        // Built on the first save and reused. RETURNING hands back the inserted row in the same
        // statement, including what the database filled in.
        static const std::string sql =
            fmt::format("{} RETURNING {}", insert_sql<kChargingProfileTable>("charging_profiles"), kChargingProfileColumns);
        auto st = prepare(db, sql);
        bind_row<kChargingProfileTable>(st, profile);
        // This step runs the INSERT and stops on the returned row, so it must come before the
        // read.
        st.step();
        return read_charging_profile_row(st);
    });
}

AsyncResult<std::vector<ChargingProfile>> DbChargingProfileRepository::find_active_for_charge_point(
    std::string charge_point_id) {
    co_return co_await db_read(
        db_, [&](SQLite::Database& db) { return select_profiles(db, " AND is_active = 1", charge_point_id); });
}

AsyncResult<std::vector<ChargingProfile>> DbChargingProfileRepository::find_all_for_charge_point(
    std::string charge_point_id) {
    co_return co_await db_read(db_, [&](SQLite::Database& db) { return select_profiles(db, "", charge_point_id); });
}

AsyncResult<std::uint64_t> DbChargingProfileRepository::deactivate_by_profile_id(std::string charge_point_id,
                                                                                 std::int32_t profile_id) {
    kProfileDbLog.debug("Deactivating profile: cp={}, profile_id={}", charge_point_id, profile_id);
    co_return co_await deactivate(db_, " AND profile_id = ?3", charge_point_id, profile_id);
}

// Criteria combine with AND. With evse_id 1 and the other two absent, the station's active
// profiles on EVSE 1 go inactive whatever their purpose or stack level. With all three absent the
// effect equals deactivate_all. A row whose own column is NULL does not match a criterion that is
// given.
AsyncResult<std::uint64_t> DbChargingProfileRepository::deactivate_by_criteria(std::string charge_point_id,
                                                                               std::optional<std::int32_t> evse_id,
                                                                               std::optional<std::string> purpose,
                                                                               std::optional<std::int32_t> stack_level) {
    kProfileDbLog.debug("Deactivating profiles by criteria: cp={}, evse={}, purpose={}, stack={}", charge_point_id,
                        optional_text(evse_id), optional_text(purpose), optional_text(stack_level));
    // An absent criterion binds NULL and matches every row.
    co_return co_await deactivate(db_,
                                  " AND (?3 IS NULL OR evse_id = ?3) AND (?4 IS NULL OR purpose = ?4)"
                                  " AND (?5 IS NULL OR stack_level = ?5)",
                                  charge_point_id, evse_id, purpose, stack_level);
}

AsyncResult<std::uint64_t> DbChargingProfileRepository::deactivate_all(std::string charge_point_id) {
    kProfileDbLog.debug("Deactivating ALL profiles for cp={}", charge_point_id);
    co_return co_await deactivate(db_, "", charge_point_id);
}

}  // namespace velkora::infra::db
