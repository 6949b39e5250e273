#include "infrastructure/database/migrator/migration.hpp"

#include <fmt/format.h>

#include <array>
#include <vector>

namespace velkora::infra::db::migrations {

namespace step_000026 {

using namespace schema;

// A station's stats in one row instead of a walk of its history. The station totals, which the
// stop's statement updates anyway, also add up the Completed sessions' stop-less-start readings
// (Wh) and those readings' sizes, which bound how far their kWh added one by one can stray from
// the exact sum; the Active sessions are counted in their partial index, and sessions of any
// other status in one of their own, which no start or stop of the server enters. So a start pays
// nothing and a stop two more sums in the trigger it runs already.
//
// Where those sums leave the two decimals open (about one total in ten ends in 5 Wh), the read
// adds the station's sessions up in id order; `changes` counts every change of the station's
// Completed sessions, so such an answer holds until the next one.
//
// The Completed sessions by stop time get the id right after it, so that the latest of them (the
// currency of a window) is the index's last entry even when many stop at one instant.
struct Totals {
    std::string_view table;
    std::string_view key;
    std::string_view key_of;
    std::string_view counted;
    std::array<std::string_view, 4> columns;  // the count first; an empty one is unused
    std::array<std::string_view, 4> values;
    std::string_view inputs;
    std::string_view tally = {};  // a column that every change adds 1 to, either way
};

// The totals of m20240101_000022_create_analytics_totals, the station's with the readings.
constexpr std::array kTotals{
    Totals{"analytics_completed_days", "day", "substr({r}.stopped_at, 1, 10)",
           "{r}.status = 'Completed' AND {r}.stopped_at >= ''",
           {"transactions", "revenue", "energy_wh", ""},
           {"1", "coalesce({r}.total_cost, 0)", "coalesce({r}.energy_consumed, 0)", ""},
           "old.status IS NOT new.status OR old.stopped_at IS NOT new.stopped_at OR "
           "old.total_cost IS NOT new.total_cost OR old.energy_consumed IS NOT new.energy_consumed"},
    Totals{"analytics_start_hours", "hour", "substr({r}.started_at, 1, 13)", "{r}.started_at >= ''",
           {"transactions", "energy_wh", "", ""},
           {"1", "coalesce({r}.energy_consumed, 0)", "", ""},
           "old.started_at IS NOT new.started_at OR old.energy_consumed IS NOT new.energy_consumed"},
    Totals{"analytics_station_totals", "charge_point_id", "{r}.charge_point_id", "{r}.status = 'Completed'",
           {"transactions", "energy_wh", "meter_wh", "meter_wh_size"},
           {"1", "coalesce({r}.energy_consumed, 0)", "coalesce({r}.meter_stop - {r}.meter_start, 0)",
            "coalesce(abs({r}.meter_stop - {r}.meter_start), 0)"},
           "old.charge_point_id IS NOT new.charge_point_id OR old.status IS NOT new.status OR "
           "old.energy_consumed IS NOT new.energy_consumed OR old.meter_start IS NOT new.meter_start OR "
           "old.meter_stop IS NOT new.meter_stop OR old.id IS NOT new.id",
           "changes"},
};

// The station totals as step 22 kept them, for the way down.
constexpr Totals kStationTotalsBefore{
    "analytics_station_totals", "charge_point_id", "{r}.charge_point_id", "{r}.status = 'Completed'",
    {"transactions", "energy_wh", "", ""},
    {"1", "coalesce({r}.energy_consumed, 0)", "", ""},
    "old.charge_point_id IS NOT new.charge_point_id OR old.status IS NOT new.status OR "
    "old.energy_consumed IS NOT new.energy_consumed"};

std::string of_row(std::string_view text, std::string_view row) { return fmt::format(fmt::runtime(text), fmt::arg("r", row)); }

std::string add_row(const Totals& t, std::string_view row, std::string_view sign, std::string_view also) {
    std::string columns, values, sums;
    for (std::size_t i = 0; i < t.columns.size() && !t.columns[i].empty(); ++i) {
        columns += fmt::format(", {}", t.columns[i]);
        values += fmt::format(", {}{}", sign, of_row(t.values[i], row));
        sums += fmt::format("{0}{1} = {1} + excluded.{1}", i ? ", " : "", t.columns[i]);
    }
    if (!t.tally.empty()) {
        columns += fmt::format(", {}", t.tally);
        values += ", 1";
        sums += fmt::format(", {0} = {0} + 1", t.tally);
    }
    return fmt::format("INSERT INTO {} ({}{}) SELECT {}{} WHERE ({}){} ON CONFLICT ({}) DO UPDATE SET {};", t.table,
                       t.key, columns, of_row(t.key_of, row), values, of_row(t.counted, row), also, t.key, sums);
}

struct Triggers {
    std::array<Totals, 3> totals;
    std::string_view update_of;  // the columns whose update runs the update trigger
};

const Triggers kNow{kTotals,
                    "charge_point_id, status, started_at, stopped_at, total_cost, energy_consumed, meter_start, "
                    "meter_stop, id"};
const Triggers kBefore{{kTotals[0], kTotals[1], kStationTotalsBefore},
                       "charge_point_id, status, started_at, stopped_at, total_cost, energy_consumed"};

std::vector<Statement> create_triggers(const Triggers& triggers) {
    std::string inserted, deleted, updated;
    for (const auto& t : triggers.totals) {
        inserted += add_row(t, "new", "", "");
        deleted += add_row(t, "old", "-", "");
        const auto changed = fmt::format(" AND ({})", t.inputs);
        updated += add_row(t, "old", "-", changed) + add_row(t, "new", "", changed);
    }
    return {
        Statement{fmt::format("CREATE TRIGGER analytics_totals_insert AFTER INSERT ON transactions BEGIN {} END",
                              inserted),
                  {}},
        Statement{fmt::format("CREATE TRIGGER analytics_totals_delete AFTER DELETE ON transactions BEGIN {} END",
                              deleted),
                  {}},
        Statement{fmt::format("CREATE TRIGGER analytics_totals_update AFTER UPDATE OF {} ON transactions BEGIN {} END",
                              triggers.update_of, updated),
                  {}},
    };
}

DbResult<void> replace_triggers(SchemaManager& m, const Triggers& triggers) {
    for (const char* name : {"analytics_totals_update", "analytics_totals_delete", "analytics_totals_insert"})
        if (auto dropped = m.execute(Statement{fmt::format("DROP TRIGGER {}", name), {}}); !dropped) return dropped;
    for (const auto& statement : create_triggers(triggers))
        if (auto made = m.execute(statement); !made) return made;
    return {};
}

// The readings of every stored Completed session, added up by station as the trigger would have.
// Every station with one has its row since step 22.
constexpr std::string_view kFill = R"(
    UPDATE analytics_station_totals AS t SET meter_wh = s.wh, meter_wh_size = s.size
      FROM (SELECT charge_point_id, coalesce(sum(meter_stop - meter_start), 0) AS wh,
                   coalesce(sum(abs(meter_stop - meter_start)), 0) AS size
              FROM transactions WHERE status = 'Completed' GROUP BY 1) AS s
     WHERE s.charge_point_id = t.charge_point_id)";

DbResult<void> up(SchemaManager& m) {
    if (auto added = m.execute({
            AlterTable::add_column("analytics_station_totals", Column::integer("meter_wh").not_null().default_int(0)),
            AlterTable::add_column("analytics_station_totals",
                                   Column::integer("meter_wh_size").not_null().default_int(0)),
            AlterTable::add_column("analytics_station_totals", Column::integer("changes").not_null().default_int(0)),
            Statement{std::string(kFill), {}},
        });
        !added)
        return added;
    if (auto replaced = replace_triggers(m, kNow); !replaced) return replaced;
    return m.execute({
        CreateIndex("idx_transactions_other_status")
            .on("transactions", {"charge_point_id", "status"})
            .where_not_in("status", {"Active", "Completed"}),
        DropIndex("idx_transactions_completed"),
        CreateIndex("idx_transactions_completed")
            .on("transactions", {"stopped_at", "id", "total_cost", "energy_consumed", "currency"})
            .where_equals("status", "Completed"),
    });
}

DbResult<void> down(SchemaManager& m) {
    if (auto indexes = m.execute({
            DropIndex("idx_transactions_completed"),
            CreateIndex("idx_transactions_completed")
                .on("transactions", {"stopped_at", "total_cost", "energy_consumed", "currency"})
                .where_equals("status", "Completed"),
            DropIndex("idx_transactions_other_status"),
        });
        !indexes)
        return indexes;
    if (auto replaced = replace_triggers(m, kBefore); !replaced) return replaced;
    return m.execute({
        AlterTable::drop_column("analytics_station_totals", "changes"),
        AlterTable::drop_column("analytics_station_totals", "meter_wh_size"),
        AlterTable::drop_column("analytics_station_totals", "meter_wh"),
    });
}

}  // namespace step_000026

Migration m20240101_000026_add_station_readings_to_totals() {
    return {"m20240101_000026_add_station_readings_to_totals", step_000026::up, step_000026::down};
}

}  // namespace velkora::infra::db::migrations
