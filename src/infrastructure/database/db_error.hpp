#pragma once
// The error of every database operation, and the result type built on it.
#include "shared/errors/domain_error.hpp"

#include <fmt/format.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velkora::infra::db {

enum class DbErrorKind {
    connection,  // "Connection Error: {}"
    execution,   // "Execution Error: {}"
    query,       // "Query Error: {}"
    acquire,     // "Failed to acquire connection from pool: {}"
    custom,      // "Custom Error: {}"
};

class DbError {
public:
    DbError(DbErrorKind kind, std::string detail, std::optional<int> sqlite_code = std::nullopt)
        : kind_(kind), detail_(std::move(detail)), sqlite_code_(sqlite_code) {}

    static DbError connection(std::string detail) { return {DbErrorKind::connection, std::move(detail)}; }
    static DbError custom(std::string detail) { return {DbErrorKind::custom, std::move(detail)}; }
    // "Failed to acquire connection from pool: Connection pool timed out"
    static DbError pool_timed_out() { return {DbErrorKind::acquire, "Connection pool timed out"}; }
    // "Failed to acquire connection from pool: Connection closed"
    static DbError pool_closed() { return {DbErrorKind::acquire, "Connection closed"}; }
    // A failure reported by SQLite, as the cause of an error of `kind`.
    static DbError from_sqlite(DbErrorKind kind, int extended_code, std::string_view message);

    DbErrorKind kind() const { return kind_; }
    // The cause's own text, without the kind prefix.
    const std::string& detail() const { return detail_; }
    // SQLite's extended result code when SQLite reported the failure (e.g. 2067 for a UNIQUE violation).
    std::optional<int> sqlite_code() const { return sqlite_code_; }
    // The display form: "Query Error: error returned from database: (code: 1) no such table: x".
    std::string message() const;

    bool operator==(const DbError&) const = default;

private:
    DbErrorKind kind_;
    std::string detail_;
    std::optional<int> sqlite_code_;
};

template <typename T>
using DbResult = std::expected<T, DbError>;

// The domain's form of a database failure: Storage "Database error: <message()>", busy for
// SQLite BUSY/LOCKED, duplicate for a UNIQUE or PRIMARY KEY refusal.
shared::DomainError to_domain_error(const DbError& error);

// Cause texts of the SQLite layer.
std::string sqlite_cause(int extended_code, std::string_view message);  // "error returned from database: (code: {}) {}"
std::string configuration_cause(std::string_view detail);               // "error with configuration: {}"
inline constexpr std::string_view kPoolTimedOutCause = "pool timed out while waiting for an open connection";

}  // namespace velkora::infra::db

template <>
struct fmt::formatter<velkora::infra::db::DbError> : fmt::formatter<std::string_view> {
    template <typename Ctx>
    auto format(const velkora::infra::db::DbError& e, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(e.message(), ctx);
    }
};
