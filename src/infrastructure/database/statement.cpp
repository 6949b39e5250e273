/*
 * Gives callers a ready SQL statement, from the connection's cache where it can. CurrentConnection
 * sets the thread's cache, prepare asks it for the text and otherwise compiles a one-off, and the
 * returned Statement is bound, stepped and read by column name. Its destructor goes by in_use_: a
 * borrowed statement is cleaned and marked free, a one-off is finalized. A borrowed handle points
 * into its cache entry, so it must be gone before the cache is cleared or destroyed.
 */
#include "infrastructure/database/statement.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <utility>

namespace velkora::infra::db {

namespace {

// More distinct texts than any fixed set of queries has: a cache this full is built from
// generated SQL, and starting over keeps it bounded.
constexpr std::size_t kMaxCachedStatements = 512;

thread_local detail::StatementCache* tls_current = nullptr;

[[noreturn]] void throw_sqlite(sqlite3* db, int code) { throw SQLite::Exception(db, code); }

sqlite3_stmt* prepare_raw(sqlite3* db, std::string_view sql, unsigned flags) {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), flags, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        throw_sqlite(db, rc);
    }
    // SQLite returns SQLITE_OK with a null statement for text holding only blanks or comments.
    if (!stmt) throw SQLite::Exception("empty SQL statement");
    return stmt;
}

}  // namespace

// The source is left with a null stmt_, which its destructor takes as nothing to do, so the
// statement is released once.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_),
      stmt_(std::exchange(other.stmt_, nullptr)),
      in_use_(std::exchange(other.in_use_, nullptr)),
      columns_(std::exchange(other.columns_, nullptr)),
      own_columns_(std::move(other.own_columns_)) {}

Statement::~Statement() {
    if (!stmt_) return;
    if (!in_use_) {
        sqlite3_finalize(stmt_);
        return;
    }
    // Bindings survive a reset, hence both calls. The reset also ends an unfinished SELECT, whose
    // read would otherwise stay open. Its result is dropped, since it only repeats a failure
    // step() has already thrown.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    *in_use_ = false;
}

void Statement::fail(int code) const { throw_sqlite(db_, code); }

void Statement::bind_null(int index) {
    if (const int rc = sqlite3_bind_null(stmt_, index); rc != SQLITE_OK) fail(rc);
}

void Statement::bind(int index, std::int64_t v) {
    if (const int rc = sqlite3_bind_int64(stmt_, index, v); rc != SQLITE_OK) fail(rc);
}

void Statement::bind(int index, double v) {
    if (const int rc = sqlite3_bind_double(stmt_, index, v); rc != SQLITE_OK) fail(rc);
}

void Statement::bind(int index, std::string_view v) {
    // SQLite copies the bytes before returning; the UtcTime overload needs this, as its formatted
    // string dies with the call.
    if (const int rc = sqlite3_bind_text64(stmt_, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        rc != SQLITE_OK)
        fail(rc);
}

void Statement::bind(int index, shared::UtcTime v) { bind(index, std::string_view(shared::format_rfc3339(v))); }

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(rc);
}

int Statement::exec() {
    while (step()) {
    }
    return sqlite3_changes(db_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

int Statement::column_index(ColumnName name) const {
    ColumnNames* columns = columns_;
    if (!columns) {
        if (!own_columns_) own_columns_ = std::make_unique<ColumnNames>();
        columns = own_columns_.get();
    }
    return columns->find(stmt_, name);
}

int Statement::ColumnNames::find(sqlite3_stmt* stmt, ColumnName name) {
    const int n = sqlite3_column_count(stmt);
    if (n != count_) {
        index_.clear();
        resolved_.clear();
        next_ = 0;
        for (int i = 0; i < n; ++i)
            if (const char* c = sqlite3_column_name(stmt, i)) index_.try_emplace(c, i);
        count_ = n;
    }
    const char* key = name.c_str();
    // Reading id, name, status leaves next_ at 3. The second row's id finds 3 >= 3, scans from 0
    // and leaves next_ at 1, where name matches at once.
    if (next_ >= resolved_.size() || resolved_[next_].first != key) {
        next_ = 0;
        while (next_ < resolved_.size() && resolved_[next_].first != key) ++next_;
        if (next_ == resolved_.size()) {
            const auto it = index_.find(std::string_view(key));
            resolved_.emplace_back(key, it == index_.end() ? -1 : it->second);
        }
    }
    return resolved_[next_++].second;
}

Statement prepare(SQLite::Database& db, std::string_view sql) {
    sqlite3* handle = db.getHandle();
    // A cached statement belongs to the connection it was compiled on, so another database gets a
    // one-off even inside the scope.
    if (tls_current && tls_current->db() == handle) {
        if (auto* entry = tls_current->get(sql)) {
            entry->in_use = true;
            return Statement(handle, entry->stmt, &entry->in_use, &entry->columns);
        }
    }
    return Statement(handle, prepare_raw(handle, sql, 0), nullptr, nullptr);
}

namespace detail {

StatementCache::~StatementCache() { clear(); }

void StatementCache::clear() {
    for (auto& [sql, entry] : statements_) sqlite3_finalize(entry.stmt);
    statements_.clear();
    // Its pointers lead into statements_, so they go with it.
    by_address_.clear();
}

StatementCache::Entry* StatementCache::get(std::string_view sql) {
    const auto lent = [](Entry& entry) { return entry.in_use ? nullptr : &entry; };
    if (const auto at = by_address_.find(sql.data()); at != by_address_.end() && at->second->first == sql)
        return lent(at->second->second);
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
        if (statements_.size() >= kMaxCachedStatements) {
            // Only when none is lent out: a lent handle points into its entry.
            for (const auto& [text, entry] : statements_)
                if (entry.in_use) return nullptr;
            clear();
        }
        // Compiled before the insert, so SQL that fails to compile throws and leaves no entry.
        sqlite3_stmt* stmt = prepare_raw(db_, sql, SQLITE_PREPARE_PERSISTENT);
        it = statements_.emplace(std::string(sql), Entry{stmt, false}).first;
    }
    // Texts built at run time come at ever new addresses: the map starts over rather than grow.
    if (by_address_.size() >= 2 * kMaxCachedStatements) by_address_.clear();
    // Growth of statements_ does not move its elements, so pointers to them hold until clear().
    by_address_.insert_or_assign(sql.data(), &*it);
    return lent(it->second);
}

CurrentConnection::CurrentConnection(StatementCache& cache) : previous_(std::exchange(tls_current, &cache)) {}
// Nested scopes must end in reverse order, on the thread that opened them, or the wrong cache
// becomes current.
CurrentConnection::~CurrentConnection() { tls_current = previous_; }

}  // namespace detail

}  // namespace velkora::infra::db
