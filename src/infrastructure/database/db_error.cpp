/*
 * Builds the texts of database errors and turns them into the domain's storage error. A SQLite
 * failure enters through from_sqlite, which keeps the extended code beside the formatted cause.
 * The kind prefix is added when message() is called, so detail() stays bare, and to_domain_error
 * passes on the prefixed text with a fault chosen from the code.
 */
#include "infrastructure/database/db_error.hpp"

#include <sqlite3.h>

namespace velkora::infra::db {

namespace {

std::string_view prefix(DbErrorKind kind) {
    switch (kind) {
        case DbErrorKind::connection: return "Connection Error: ";
        case DbErrorKind::execution: return "Execution Error: ";
        case DbErrorKind::query: return "Query Error: ";
        case DbErrorKind::acquire: return "Failed to acquire connection from pool: ";
        case DbErrorKind::custom: return "Custom Error: ";
    }
    return "Custom Error: ";
}

}  // namespace

DbError DbError::from_sqlite(DbErrorKind kind, int extended_code, std::string_view message) {
    return {kind, sqlite_cause(extended_code, message), extended_code};
}

std::string DbError::message() const {
    std::string out(prefix(kind_));
    out += detail_;
    return out;
}

shared::DomainError to_domain_error(const DbError& error) {
    using Fault = shared::DomainError::StorageFault;
    auto fault = Fault::other;
    if (const auto code = error.sqlite_code()) {
        // The low byte is the primary code: 517 (BUSY_SNAPSHOT) gives 5, BUSY. Duplicates compare
        // the full code, since NOT NULL and foreign key refusals share primary code 19 and must
        // stay `other`.
        const int primary = *code & 0xff;
        if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
            fault = Fault::busy;
        else if (*code == SQLITE_CONSTRAINT_UNIQUE || *code == SQLITE_CONSTRAINT_PRIMARYKEY)
            fault = Fault::duplicate;
    }
    return shared::DomainError::storage(error.message(), fault);
}

std::string sqlite_cause(int extended_code, std::string_view message) {
    return fmt::format("error returned from database: (code: {}) {}", extended_code, message);
}

std::string configuration_cause(std::string_view detail) {
    return fmt::format("error with configuration: {}", detail);
}

}  // namespace velkora::infra::db
