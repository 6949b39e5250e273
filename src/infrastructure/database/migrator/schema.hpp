#pragma once
// The statement builders migrations are written with, rendered as SQLite text, and the schema
// manager that executes them. Migrations write SQL text of their own only for what no builder
// renders (triggers, rows filled from other tables).
#include "infrastructure/database/db_error.hpp"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace SQLite {
class Database;
}

namespace velkora::infra::db::schema {

// A bound parameter of a built statement.
struct Value {
    std::variant<std::nullptr_t, std::int64_t, double, std::string, bool> v;

    Value(std::nullptr_t) : v(nullptr) {}
    Value(const char* s) : v(std::string(s)) {}
    Value(std::string s) : v(std::move(s)) {}
    Value(int i) : v(std::int64_t{i}) {}
    Value(std::int64_t i) : v(i) {}
    Value(double d) : v(d) {}
    Value(bool b) : v(b) {}
};

struct Statement {
    std::string sql;
    std::vector<Value> params;
};

enum class ForeignKeyAction { cascade, set_null, restrict, no_action, set_default };

// A column definition. Null, default and unique constraints render in the order they were
// declared; PRIMARY KEY and AUTOINCREMENT always follow them.
class Column {
public:
    static Column string(std::string name) { return {std::move(name), "varchar"}; }
    static Column string(std::string name, unsigned length);
    static Column text(std::string name) { return {std::move(name), "text"}; }
    static Column integer(std::string name) { return {std::move(name), "integer"}; }
    static Column big_integer(std::string name) { return {std::move(name), "bigint"}; }
    static Column double_(std::string name) { return {std::move(name), "double"}; }
    static Column boolean(std::string name) { return {std::move(name), "boolean"}; }
    static Column timestamp(std::string name) { return {std::move(name), "timestamp_text"}; }
    static Column timestamp_tz(std::string name) { return {std::move(name), "timestamp_with_timezone_text"}; }

    Column& not_null() { return add("NOT NULL"); }
    Column& null() { return add("NULL"); }
    Column& default_text(std::string_view text);
    Column& default_int(std::int64_t value);
    Column& default_bool(bool value) { return add(value ? "DEFAULT TRUE" : "DEFAULT FALSE"); }
    Column& unique() { return add("UNIQUE"); }
    Column& primary_key() {
        primary_key_ = true;
        return *this;
    }
    // SQLite accepts AUTOINCREMENT only on an integer key, so the column is declared integer.
    Column& auto_increment() {
        auto_increment_ = true;
        type_ = "integer";
        return *this;
    }

    std::string to_sql() const;

private:
    Column(std::string name, std::string type) : name_(std::move(name)), type_(std::move(type)) {}
    Column& add(std::string constraint) {
        constraints_.push_back(std::move(constraint));
        return *this;
    }

    std::string name_;
    std::string type_;
    std::vector<std::string> constraints_;
    bool primary_key_ = false;
    bool auto_increment_ = false;
};

// A foreign key declared inside a table's creation. Its name identifies it in the migration only:
// SQLite keeps foreign keys unnamed.
class ForeignKey {
public:
    explicit ForeignKey(std::string name) : name_(std::move(name)) {}
    ForeignKey& column(std::string column) {
        columns_.push_back(std::move(column));
        return *this;
    }
    ForeignKey& references(std::string table, std::string column) {
        target_table_ = std::move(table);
        target_columns_.push_back(std::move(column));
        return *this;
    }
    ForeignKey& on_delete(ForeignKeyAction a) {
        on_delete_ = a;
        return *this;
    }
    ForeignKey& on_update(ForeignKeyAction a) {
        on_update_ = a;
        return *this;
    }
    const std::string& name() const { return name_; }
    std::string to_sql() const;

private:
    std::string name_;
    std::vector<std::string> columns_;
    std::string target_table_;
    std::vector<std::string> target_columns_;
    std::optional<ForeignKeyAction> on_delete_;
    std::optional<ForeignKeyAction> on_update_;
};

class CreateTable {
public:
    explicit CreateTable(std::string table) : table_(std::move(table)) {}
    CreateTable& if_not_exists() {
        if_not_exists_ = true;
        return *this;
    }
    CreateTable& column(Column c) {
        columns_.push_back(std::move(c));
        return *this;
    }
    CreateTable& foreign_key(ForeignKey fk) {
        foreign_keys_.push_back(std::move(fk));
        return *this;
    }
    // The rows kept in their primary key's order, without a second tree for the key.
    CreateTable& without_rowid() {
        without_rowid_ = true;
        return *this;
    }
    operator Statement() const;

private:
    std::string table_;
    bool if_not_exists_ = false;
    bool without_rowid_ = false;
    std::vector<Column> columns_;
    std::vector<ForeignKey> foreign_keys_;
};

class CreateIndex {
public:
    explicit CreateIndex(std::string name) : name_(std::move(name)) {}
    CreateIndex& on(std::string table, std::vector<std::string> columns) {
        table_ = std::move(table);
        columns_ = std::move(columns);
        return *this;
    }
    CreateIndex& unique() {
        unique_ = true;
        return *this;
    }
    CreateIndex& if_not_exists() {
        if_not_exists_ = true;
        return *this;
    }
    // A partial index: only rows whose column holds this text. The text is written into the
    // statement, since SQLite takes no parameters there.
    CreateIndex& where_equals(std::string_view column, std::string_view text);
    // A partial index of the rows whose column is set.
    CreateIndex& where_not_null(std::string_view column);
    // A partial index of the rows whose column holds none of these texts.
    CreateIndex& where_not_in(std::string_view column, std::initializer_list<std::string_view> texts);
    operator Statement() const;

private:
    std::string name_;
    std::string table_;
    std::vector<std::string> columns_;
    bool unique_ = false;
    bool if_not_exists_ = false;
    std::optional<std::string> where_;  // the condition, as written after WHERE
};

// One change per statement, as SQLite requires.
class AlterTable {
public:
    static AlterTable add_column(std::string table, Column column);
    static AlterTable drop_column(std::string table, std::string column);
    operator Statement() const { return {sql_, {}}; }

private:
    explicit AlterTable(std::string sql) : sql_(std::move(sql)) {}
    std::string sql_;
};

class DropTable {
public:
    explicit DropTable(std::string table) : table_(std::move(table)) {}
    DropTable& if_exists() {
        if_exists_ = true;
        return *this;
    }
    operator Statement() const;

private:
    std::string table_;
    bool if_exists_ = false;
};

class DropIndex {
public:
    explicit DropIndex(std::string name) : name_(std::move(name)) {}
    DropIndex& if_exists() {
        if_exists_ = true;
        return *this;
    }
    operator Statement() const;

private:
    std::string name_;
    bool if_exists_ = false;
};

// INSERT INTO "t" ("a", "b") VALUES (?, ?) with the values bound.
class Insert {
public:
    explicit Insert(std::string table) : table_(std::move(table)) {}
    Insert& value(std::string column, Value v) {
        columns_.push_back(std::move(column));
        values_.push_back(std::move(v));
        return *this;
    }
    operator Statement() const;

private:
    std::string table_;
    std::vector<std::string> columns_;
    std::vector<Value> values_;
};

std::string quote_identifier(std::string_view name);

// Executes built statements on one connection (inside the migration's transaction).
class SchemaManager {
public:
    explicit SchemaManager(SQLite::Database& db) : db_(db) {}
    // Failures are execution errors carrying SQLite's code and message.
    DbResult<void> execute(const Statement& statement);
    // In order, stopping at the first failure.
    DbResult<void> execute(std::initializer_list<Statement> statements);

private:
    SQLite::Database& db_;
};

}  // namespace velkora::infra::db::schema
