#include "infrastructure/database/migrator/migration.hpp"

#include <fmt/format.h>

#include <array>

namespace velkora::infra::db::migrations {

namespace step_000022 {

using namespace schema;

// Running totals of the analytics reads, so that a year's report reads a year of days, not a year
// of sessions: the Completed sessions by the day of their stop text, every session by the hour of
// its start text, the Completed sessions by station. Triggers keep them in the statement that
// changes a session, whichever write it is (a stop, a bill, a raised final reading, a removed
// station's sessions going with it), so they commit or roll back with it. A row whose count is 0
// stands for no row. The start index lets a window that starts inside an hour add that hour's
// sessions one by one.
struct Totals {
    std::string_view table;
    std::string_view key;  // the key column, text
    std::string_view key_of;  // the key from a row {r}
    std::string_view counted;  // whether row {r} is counted
    std::array<std::string_view, 3> columns;  // the count first; an empty one is unused
    std::array<std::string_view, 3> values;  // what row {r} adds to each
    std::string_view inputs;  // whether an update changed anything counted: old against new
};

// A text compared with '' is true for every stored time and false for NULL, as the reads compare.
constexpr std::array kTotals{
    Totals{"analytics_completed_days", "day", "substr({r}.stopped_at, 1, 10)",
           "{r}.status = 'Completed' AND {r}.stopped_at >= ''",
           {"transactions", "revenue", "energy_wh"},
           {"1", "coalesce({r}.total_cost, 0)", "coalesce({r}.energy_consumed, 0)"},
           "old.status IS NOT new.status OR old.stopped_at IS NOT new.stopped_at OR "
           "old.total_cost IS NOT new.total_cost OR old.energy_consumed IS NOT new.energy_consumed"},
    Totals{"analytics_start_hours", "hour", "substr({r}.started_at, 1, 13)", "{r}.started_at >= ''",
           {"transactions", "energy_wh", ""},
           {"1", "coalesce({r}.energy_consumed, 0)", ""},
           "old.started_at IS NOT new.started_at OR old.energy_consumed IS NOT new.energy_consumed"},
    Totals{"analytics_station_totals", "charge_point_id", "{r}.charge_point_id", "{r}.status = 'Completed'",
           {"transactions", "energy_wh", ""},
           {"1", "coalesce({r}.energy_consumed, 0)", ""},
           "old.charge_point_id IS NOT new.charge_point_id OR old.status IS NOT new.status OR "
           "old.energy_consumed IS NOT new.energy_consumed"},
};

std::string of_row(std::string_view text, std::string_view row) { return fmt::format(fmt::runtime(text), fmt::arg("r", row)); }

// Adds row `row`'s values to its key's totals (`sign` "-": takes them away), when it is counted
// and `also` holds.
std::string add_row(const Totals& t, std::string_view row, std::string_view sign, std::string_view also) {
    std::string columns, values, sums;
    for (std::size_t i = 0; i < t.columns.size() && !t.columns[i].empty(); ++i) {
        columns += fmt::format(", {}", t.columns[i]);
        values += fmt::format(", {}{}", sign, of_row(t.values[i], row));
        sums += fmt::format("{0}{1} = {1} + excluded.{1}", i ? ", " : "", t.columns[i]);
    }
    return fmt::format("INSERT INTO {} ({}{}) SELECT {}{} WHERE ({}){} ON CONFLICT ({}) DO UPDATE SET {};", t.table,
                       t.key, columns, of_row(t.key_of, row), values, of_row(t.counted, row), also, t.key, sums);
}

std::string trigger_body(std::string_view row, std::string_view sign) {
    std::string body;
    for (const auto& t : kTotals) body += add_row(t, row, sign, "");
    return body;
}

std::string update_body() {
    std::string body;
    for (const auto& t : kTotals) {
        const auto changed = fmt::format(" AND ({})", t.inputs);
        body += add_row(t, "old", "-", changed) + add_row(t, "new", "", changed);
    }
    return body;
}

// Every stored session added up by key, as the triggers would have.
std::string fill(const Totals& t) {
    std::string columns, sums;
    for (std::size_t i = 0; i < t.columns.size() && !t.columns[i].empty(); ++i) {
        columns += fmt::format(", {}", t.columns[i]);
        sums += fmt::format(", sum({})", of_row(t.values[i], "transactions"));
    }
    return fmt::format("INSERT INTO {} ({}{}) SELECT {}{} FROM transactions WHERE {} GROUP BY 1", t.table, t.key,
                       columns, of_row(t.key_of, "transactions"), sums, of_row(t.counted, "transactions"));
}

CreateTable totals_table(const Totals& t) {
    CreateTable table{std::string(t.table)};
    table.column(Column::text(std::string(t.key)).not_null().primary_key());
    for (const auto column : t.columns)
        if (!column.empty()) table.column(Column::integer(std::string(column)).not_null());
    table.without_rowid();
    return table;
}

DbResult<void> up(SchemaManager& m) {
    for (const auto& t : kTotals)
        if (auto made = m.execute(totals_table(t)); !made) return made;
    for (const auto& t : kTotals)
        if (auto filled = m.execute(Statement{fill(t), {}}); !filled) return filled;
    return m.execute({
        CreateIndex("idx_transactions_started").on("transactions", {"started_at"}),
        Statement{fmt::format("CREATE TRIGGER analytics_totals_insert AFTER INSERT ON transactions BEGIN {} END",
                              trigger_body("new", "")),
                  {}},
        Statement{fmt::format("CREATE TRIGGER analytics_totals_delete AFTER DELETE ON transactions BEGIN {} END",
                              trigger_body("old", "-")),
                  {}},
        Statement{fmt::format("CREATE TRIGGER analytics_totals_update AFTER UPDATE OF charge_point_id, status, "
                              "started_at, stopped_at, total_cost, energy_consumed ON transactions BEGIN {} END",
                              update_body()),
                  {}},
    });
}

DbResult<void> down(SchemaManager& m) {
    return m.execute({
        Statement{"DROP TRIGGER analytics_totals_update", {}},
        Statement{"DROP TRIGGER analytics_totals_delete", {}},
        Statement{"DROP TRIGGER analytics_totals_insert", {}},
        DropIndex("idx_transactions_started"),
        DropTable("analytics_station_totals"),
        DropTable("analytics_start_hours"),
        DropTable("analytics_completed_days"),
    });
}

}  // namespace step_000022

Migration m20240101_000022_create_analytics_totals() {
    return {"m20240101_000022_create_analytics_totals", step_000022::up, step_000022::down};
}

}  // namespace velkora::infra::db::migrations
