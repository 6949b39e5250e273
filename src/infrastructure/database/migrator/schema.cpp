/*
 * Renders table, index and row builders into Statement values, SQL text plus the values to bind,
 * and runs them on one SQLite connection. Builders convert to Statement implicitly, so one can be
 * passed straight to SchemaManager::execute. Names go through quote_identifier; text inside a
 * definition becomes a quoted literal, while Insert leaves its values as markers that execute
 * binds. Rendering checks nothing, so an incomplete builder shows up as an SQLite error on
 * execution.
 */
#include "infrastructure/database/migrator/schema.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace velkora::infra::db::schema {

namespace {

std::string_view action_sql(ForeignKeyAction a) {
    switch (a) {
        case ForeignKeyAction::cascade: return "CASCADE";
        case ForeignKeyAction::set_null: return "SET NULL";
        case ForeignKeyAction::restrict: return "RESTRICT";
        case ForeignKeyAction::no_action: return "NO ACTION";
        case ForeignKeyAction::set_default: return "SET DEFAULT";
    }
    // Reached only by a value outside the enumerators; NO ACTION is also what SQLite does when no
    // action is declared.
    return "NO ACTION";
}

// The names a and b give ("a", "b"); no names give (), which SQLite rejects.
std::string quoted_list(const std::vector<std::string>& names) {
    std::string out = "(";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += quote_identifier(names[i]);
    }
    return out + ")";
}

// SQLite escapes the quote inside a quoted name or text by doubling it.
std::string quoted(std::string_view text, char quote) {
    std::string out(1, quote);
    for (char c : text) {
        // With a single quote as the quote, it's becomes 'it''s', so the text cannot end the
        // literal early.
        if (c == quote) out += quote;
        out += c;
    }
    return out + quote;
}

std::string quote_text(std::string_view text) { return quoted(text, '\''); }

}  // namespace

std::string quote_identifier(std::string_view name) { return quoted(name, '"'); }

Column Column::string(std::string name, unsigned length) {
    return {std::move(name), fmt::format("varchar({})", length)};
}

Column& Column::default_text(std::string_view text) { return add("DEFAULT " + quote_text(text)); }

Column& Column::default_int(std::int64_t value) { return add(fmt::format("DEFAULT {}", value)); }

// SQLite wants AUTOINCREMENT after PRIMARY KEY, so both flags render last whatever the call order:
// an auto-increment key named id gives "id" integer PRIMARY KEY AUTOINCREMENT.
std::string Column::to_sql() const {
    std::string out = quote_identifier(name_) + " " + type_;
    for (const auto& c : constraints_) out += " " + c;
    if (primary_key_) out += " PRIMARY KEY";
    if (auto_increment_) out += " AUTOINCREMENT";
    return out;
}

// The two column lists pair by position. Each references() call adds a column but replaces the
// table, so a key over several columns must name the same table each time.
std::string ForeignKey::to_sql() const {
    std::string out = "FOREIGN KEY " + quoted_list(columns_) + " REFERENCES " + quote_identifier(target_table_) +
                      " " + quoted_list(target_columns_);
    if (on_delete_) out += fmt::format(" ON DELETE {}", action_sql(*on_delete_));
    if (on_update_) out += fmt::format(" ON UPDATE {}", action_sql(*on_update_));
    return out;
}

CreateTable::operator Statement() const {
    std::string sql = "CREATE TABLE ";
    if (if_not_exists_) sql += "IF NOT EXISTS ";
    sql += quote_identifier(table_) + " ( ";
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (i) sql += ", ";
        sql += columns_[i].to_sql();
    }
    // The leading comma relies on at least one column before it; SQLite also wants table
    // constraints after the columns.
    for (const auto& fk : foreign_keys_) sql += ", " + fk.to_sql();
    return {sql + (without_rowid_ ? " ) WITHOUT ROWID" : " )"), {}};
}

CreateIndex::operator Statement() const {
    std::string sql = unique_ ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
    if (if_not_exists_) sql += "IF NOT EXISTS ";
    sql += quote_identifier(name_) + " ON " + quote_identifier(table_) + " " + quoted_list(columns_);
    if (where_) sql += " WHERE " + *where_;
    return {sql, {}};
}

CreateIndex& CreateIndex::where_equals(std::string_view column, std::string_view text) {
    // The where_ calls replace each other's condition instead of combining, so the last one called
    // wins.
    where_ = quote_identifier(column) + " = " + quote_text(text);
    return *this;
}

CreateIndex& CreateIndex::where_not_null(std::string_view column) {
    where_ = quote_identifier(column) + " IS NOT NULL";
    return *this;
}

CreateIndex& CreateIndex::where_not_in(std::string_view column, std::initializer_list<std::string_view> texts) {
    std::string list;
    // The texts done and failed give NOT IN ('done', 'failed'). For a NULL column that test is
    // NULL, so its row stays out of the index.
    for (const auto text : texts) list += (list.empty() ? "" : ", ") + quote_text(text);
    where_ = quote_identifier(column) + " NOT IN (" + list + ")";
    return *this;
}

// SQLite refuses an added column that is PRIMARY KEY or UNIQUE, and a NOT NULL one needs a
// non-null default.
AlterTable AlterTable::add_column(std::string table, Column column) {
    return AlterTable("ALTER TABLE " + quote_identifier(table) + " ADD COLUMN " + column.to_sql());
}

AlterTable AlterTable::drop_column(std::string table, std::string column) {
    return AlterTable("ALTER TABLE " + quote_identifier(table) + " DROP COLUMN " + quote_identifier(column));
}

DropTable::operator Statement() const {
    return {std::string("DROP TABLE ") + (if_exists_ ? "IF EXISTS " : "") + quote_identifier(table_), {}};
}

DropIndex::operator Statement() const {
    return {std::string("DROP INDEX ") + (if_exists_ ? "IF EXISTS " : "") + quote_identifier(name_), {}};
}

Insert::operator Statement() const {
    std::string markers;
    // One marker per value, in the order of columns_: three values give "?, ?, ?".
    for (std::size_t i = 0; i < values_.size(); ++i) markers += i ? ", ?" : "?";
    return {"INSERT INTO " + quote_identifier(table_) + " " + quoted_list(columns_) + " VALUES (" + markers + ")",
            values_};
}

DbResult<void> SchemaManager::execute(const Statement& statement) {
    try {
        // SQLite compiles only the first statement of a text, so several changes need several
        // Statements.
        SQLite::Statement stmt(db_, statement.sql);
        int index = 1;
        for (const auto& p : statement.params) {
            std::visit(
                [&](const auto& v) {
                    using T = std::decay_t<decltype(v)>;
                    // bind with an index alone binds NULL. SQLite has no boolean storage, so a
                    // bool goes in as 1 or 0.
                    if constexpr (std::is_same_v<T, std::nullptr_t>) stmt.bind(index);
                    else if constexpr (std::is_same_v<T, bool>) stmt.bind(index, v ? 1 : 0);
                    else stmt.bind(index, v);
                },
                p.v);
            ++index;
        }
        stmt.exec();
        return {};
    } catch (const SQLite::Exception& e) {
        return std::unexpected(DbError::from_sqlite(DbErrorKind::execution, e.getExtendedErrorCode(), e.what()));
    }
}

DbResult<void> SchemaManager::execute(std::initializer_list<Statement> statements) {
    // Statements that ran before the failing one are not undone here; that is left to the
    // surrounding transaction.
    for (const auto& s : statements)
        if (auto r = execute(s); !r) return r;
    return {};
}

}  // namespace velkora::infra::db::schema
