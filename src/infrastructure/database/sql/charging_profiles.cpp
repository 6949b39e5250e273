// The SQL of the charging-profile operations.
#include "domain/storage/charging_profiles.hpp"
#include "infrastructure/database/entities/charging_profile_row.hpp"
#include "infrastructure/database/entities/row_codec.hpp"
#include "infrastructure/database/sql/log_format.hpp"
#include "infrastructure/database/sql/bind.hpp"
#include "infrastructure/database/sql/bind_all.hpp"
#include "shared/logging/log.hpp"

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>

namespace velkora::infra::db {

namespace {

namespace ops = domain::storage::charging_profiles;
using domain::ChargingProfile;

// Named for its aggregate because unnamed namespaces merge when several files compile as one unit,
// where a shared name would clash.
const log::Logger kProfileDbLog("db");

// Deactivates the station's active rows that `condition` selects; answers how many changed.
std::uint64_t deactivate(SQLite::Database& db, std::string_view condition, const std::string& charge_point_id,
                         const auto&... values) {
    // ?1 and ?2 are used here, so `condition` must begin with " AND" and number its placeholders
    // from ?3 in the order of `values`. It is pasted in as SQL text, and both callers pass a
    // literal.
    const std::string sql = fmt::format(
        "UPDATE charging_profiles SET is_active = 0, updated_at = ?1 WHERE charge_point_id = ?2 AND is_active = 1{}",
        condition);
    auto st = prepare(db, sql);
    // Rows already inactive are not matched and keep their updated_at, so repeating a call answers
    // 0.
    st.bind_all(shared::format_rfc3339(shared::utc_now()), charge_point_id, values...);
    return static_cast<std::uint64_t>(st.exec());
}

}  // namespace

void bind_charging_profile_sql(domain::storage::Store& store, const DbConnection& db) {
    bind_sql<ops::Save>(store, db, [](SQLite::Database& c, ops::Save& op) {
        auto& profile = op.profile;
        kProfileDbLog.debug("Saving charging profile: cp={}, profile_id={}, evse={}, purpose={}",
                            profile.charge_point_id, profile.profile_id, profile.evse_id, profile.purpose);
        // Overrides whatever the caller had set: a saved profile starts active, with equal
        // creation and update times. Older profiles are not deactivated here; that takes an
        // operation of its own.
        profile.is_active = true;
        profile.created_at = profile.updated_at = shared::utc_now();
        static const std::string sql = fmt::format("{} RETURNING {}", insert_sql<kChargingProfileTable>("charging_profiles"),
                                                   kChargingProfileColumns);
        auto st = prepare(c, sql);
        bind_row<kChargingProfileTable>(st, profile);
        // RETURNING makes the insert yield the stored row, so this one step both writes it and
        // supplies the answer, with no second query for values set by the database.
        st.step();
        return read_charging_profile_row(st);
    });

    bind_sql<ops::FindForStation>(store, db, [](SQLite::Database& c, const ops::FindForStation& op) {
        // Our own timestamps sort as text in time order (always UTC, "+" sorts before any digit);
        // the id breaks ties between rows of one instant.
        auto st = prepare(c, fmt::format("SELECT {} FROM charging_profiles WHERE charge_point_id = ?{} "
                                         "ORDER BY created_at DESC, id DESC",
                                         kChargingProfileColumns, op.include_inactive ? "" : " AND is_active = 1"));
        // The optional filter adds no placeholder, so this single bind fits both forms of the
        // statement. A station without profiles gives an empty list.
        st.bind_all(op.charge_point_id);
        std::vector<ChargingProfile> out;
        while (st.step()) out.push_back(read_charging_profile_row(st));
        return out;
    });

    bind_sql<ops::DeactivateByProfileId>(store, db, [](SQLite::Database& c, const ops::DeactivateByProfileId& op) {
        kProfileDbLog.debug("Deactivating profile: cp={}, profile_id={}", op.charge_point_id, op.profile_id);
        // Answers the number of rows switched off; zero is a normal answer, not NotFound.
        return deactivate(c, " AND profile_id = ?3", op.charge_point_id, op.profile_id);
    });

    // The criteria narrow each other: EVSE 1 alone selects all the station's active profiles on
    // EVSE 1, and adding stack level 0 keeps only those at that level. With none given, every
    // active profile of the station is deactivated.
    bind_sql<ops::DeactivateByCriteria>(store, db, [](SQLite::Database& c, const ops::DeactivateByCriteria& op) {
        kProfileDbLog.debug("Deactivating profiles by criteria: cp={}, evse={}, purpose={}, stack={}",
                            op.charge_point_id, optional_text(op.evse_id), optional_text(op.purpose),
                            optional_text(op.stack_level));
        // An absent criterion binds NULL and matches every row.
        return deactivate(c,
                          " AND (?3 IS NULL OR evse_id = ?3) AND (?4 IS NULL OR purpose = ?4)"
                          " AND (?5 IS NULL OR stack_level = ?5)",
                          op.charge_point_id, op.evse_id, op.purpose, op.stack_level);
    });
}

}  // namespace velkora::infra::db
