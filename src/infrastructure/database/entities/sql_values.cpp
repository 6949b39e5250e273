#include "infrastructure/database/entities/sql_values.hpp"

#include <SQLiteCpp/Column.h>
#include <sqlite3.h>
#include <fmt/format.h>

#include <limits>

namespace velkora::infra::db {

namespace {

const char* storage_class(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "INTEGER";
        case SQLITE_FLOAT: return "REAL";
        case SQLITE_TEXT: return "TEXT";
        case SQLITE_BLOB: return "BLOB";
        default: return "NULL";
    }
}

[[noreturn]] void mismatch(const char* column, const char* wanted, int type) {
    throw RowDecodeError(fmt::format("error occurred while decoding column \"{}\": expected {}, found {}", column,
                                     wanted, storage_class(type)));
}

SQLite::Column require(const SQLite::Statement& st, const char* column, int type, const char* wanted) {
    SQLite::Column c = st.getColumn(column);
    if (c.getType() != type) mismatch(column, wanted, c.getType());
    return c;
}

}  // namespace

std::string to_db_time(UtcTime t) { return shared::format_rfc3339(t); }

std::optional<std::string> to_db_time(const std::optional<UtcTime>& t) {
    if (!t) return std::nullopt;
    return to_db_time(*t);
}

std::string RowReader::text(const char* column) const {
    return require(st_, column, SQLITE_TEXT, "TEXT").getString();
}

std::optional<std::string> RowReader::opt_text(const char* column) const {
    if (st_.isColumnNull(column)) return std::nullopt;
    return text(column);
}

std::int64_t RowReader::i64(const char* column) const {
    return require(st_, column, SQLITE_INTEGER, "INTEGER").getInt64();
}

std::optional<std::int64_t> RowReader::opt_i64(const char* column) const {
    if (st_.isColumnNull(column)) return std::nullopt;
    return i64(column);
}

std::int32_t RowReader::i32(const char* column) const {
    const std::int64_t v = i64(column);
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw RowDecodeError(fmt::format("error occurred while decoding column \"{}\": {} is out of range for a "
                                         "32-bit integer",
                                         column, v));
    return static_cast<std::int32_t>(v);
}

std::optional<std::int32_t> RowReader::opt_i32(const char* column) const {
    if (st_.isColumnNull(column)) return std::nullopt;
    return i32(column);
}

double RowReader::f64(const char* column) const {
    SQLite::Column c = st_.getColumn(column);
    // SQLite stores a whole REAL value as INTEGER under numeric affinity.
    if (c.getType() != SQLITE_FLOAT && c.getType() != SQLITE_INTEGER) mismatch(column, "REAL", c.getType());
    return c.getDouble();
}

std::optional<double> RowReader::opt_f64(const char* column) const {
    if (st_.isColumnNull(column)) return std::nullopt;
    return f64(column);
}

bool RowReader::boolean(const char* column) const {
    const std::int64_t v = i64(column);
    if (v != 0 && v != 1)
        throw RowDecodeError(fmt::format("error occurred while decoding column \"{}\": {} is not a boolean", column, v));
    return v == 1;
}

UtcTime RowReader::time(const char* column) const {
    const std::string stored = text(column);
    auto parsed = shared::parse_rfc3339(stored);
    if (!parsed)
        throw RowDecodeError(fmt::format("error occurred while decoding column \"{}\": invalid timestamp \"{}\": {}",
                                         column, stored, parsed.error()));
    return *parsed;
}

std::optional<UtcTime> RowReader::opt_time(const char* column) const {
    if (st_.isColumnNull(column)) return std::nullopt;
    return time(column);
}

}  // namespace velkora::infra::db
