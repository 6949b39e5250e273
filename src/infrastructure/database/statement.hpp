#pragma once
// Prepared statements kept per connection and reused by SQL text.
//
//   auto st = prepare(db, "UPDATE charge_points SET last_heartbeat = ? WHERE id = ?");
//   st.bind_all(now, id);
//   int changed = st.exec();
//
// Inside work that the DbConnection runs, `prepare` hands out the statement that connection keeps
// for that text (prepared once, with SQLITE_PREPARE_PERSISTENT); it is reset and its bindings are
// cleared when the handle goes out of scope. On any other SQLite::Database it prepares a one-off
// statement. A failure throws SQLite::Exception, like the rest of the SQLite layer.
#include "shared/time/rfc3339.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace SQLite {
class Database;
}

namespace velkora::infra::db {

// A column's name as the code spells it: a literal (or another array of static storage), so its
// address stands for it and a statement keeps the position it once resolved for it.
class ColumnName {
public:
    template <std::size_t N>
    consteval ColumnName(const char (&name)[N]) : name_(name) {}  // NOLINT: implicit by design
    constexpr const char* c_str() const { return name_; }

private:
    const char* name_;
};

class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    ~Statement();

    // Positional binding, 1-based like SQLite; nullopt binds NULL.
    void bind_null(int index);
    void bind(int index, std::int64_t v);
    void bind(int index, std::int32_t v) { bind(index, std::int64_t{v}); }
    void bind(int index, std::uint32_t v) { bind(index, std::int64_t{v}); }
    void bind(int index, bool v) { bind(index, std::int64_t{v ? 1 : 0}); }
    void bind(int index, double v);
    void bind(int index, std::string_view v);  // copied by SQLite
    void bind(int index, const std::string& v) { bind(index, std::string_view(v)); }
    void bind(int index, const char* v) { bind(index, std::string_view(v)); }
    void bind(int index, shared::UtcTime v);
    template <class T>
    void bind(int index, const std::optional<T>& v) {
        if (v)
            bind(index, *v);
        else
            bind_null(index);
    }
    template <class... Values>
    Statement& bind_all(const Values&... values) {
        int index = 0;
        (bind(++index, values), ...);
        return *this;
    }

    // Back to the first row, bindings cleared.
    void reset();
    // Next row: true while there is one.
    bool step();
    // Runs to the end; the number of rows changed.
    int exec();

    int column_count() const;
    // -1 when no column has that name. A name is resolved once per prepared statement; later rows
    // find its position by the name's address.
    int column_index(ColumnName name) const;
    sqlite3_stmt* handle() const { return stmt_; }

    // Column name -> position of one prepared statement (the first column of a repeated name).
    class ColumnNames {
    public:
        int find(sqlite3_stmt* stmt, ColumnName name);

    private:
        struct Hash {
            using is_transparent = void;
            std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
        };
        int count_ = -1;  // columns when filled; a re-prepare after a schema change may alter them
        std::unordered_map<std::string, int, Hash, std::equal_to<>> index_;
        // The names asked for, by address, in the order first asked: a row is read in the same
        // order each time, so the next name is nearly always the one after the last.
        std::vector<std::pair<const char*, int>> resolved_;
        std::size_t next_ = 0;
    };

private:
    friend Statement prepare(SQLite::Database& db, std::string_view sql);
    Statement(sqlite3* db, sqlite3_stmt* stmt, bool* in_use, ColumnNames* columns)
        : db_(db), stmt_(stmt), in_use_(in_use), columns_(columns) {}
    [[noreturn]] void fail(int code) const;

    sqlite3* db_;
    sqlite3_stmt* stmt_;
    bool* in_use_;  // the cache's mark; null for a one-off statement, which is finalized instead
    // The cache entry's names, or own_columns_ (filled on first use) for a one-off statement.
    ColumnNames* columns_;
    mutable std::unique_ptr<ColumnNames> own_columns_;
};

Statement prepare(SQLite::Database& db, std::string_view sql);

namespace detail {

// The statements of one connection, by SQL text. Used by one thread at a time.
class StatementCache {
public:
    explicit StatementCache(sqlite3* db) : db_(db) {}
    ~StatementCache();
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    struct Entry {
        sqlite3_stmt* stmt = nullptr;
        bool in_use = false;
        Statement::ColumnNames columns{};
    };
    // Null when the statement of that text is in use already (the caller prepares a one-off).
    Entry* get(std::string_view sql);
    sqlite3* db() const { return db_; }
    std::size_t size() const { return statements_.size(); }
    void clear();

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    sqlite3* db_;
    std::unordered_map<std::string, Entry, Hash, std::equal_to<>> statements_;
    // The entry last found for a text at this address: most texts are static, and checking the
    // text against its entry's costs less than hashing it. Another text at a reused address
    // misses the check and is looked up by its text.
    std::unordered_map<const char*, decltype(statements_)::value_type*> by_address_;
};

// Marks the connection the current thread works on, so `prepare` finds its cache.
class CurrentConnection {
public:
    explicit CurrentConnection(StatementCache& cache);
    ~CurrentConnection();
    CurrentConnection(const CurrentConnection&) = delete;
    CurrentConnection& operator=(const CurrentConnection&) = delete;

private:
    StatementCache* previous_;
};

}  // namespace detail

}  // namespace velkora::infra::db
