/*
 * Turns SQLite column values into C++ values and back, and throws rather than coercing a value of
 * the wrong kind. A RowReader holds a pointer to just one of two statement types; column() finds a
 * name's index and storage class through whichever is set, and the *_at helpers fetch the value
 * the same way. The typed readers check the class before they fetch, and the opt_ readers test for
 * NULL first and then hand over to the strict reader. The statement has to outlive the reader and
 * stand on a result row.
 */
#include "infrastructure/database/entities/sql_values.hpp"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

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

// A NULL in a column read as non-optional ends here too, for instance with "expected TEXT, found
// NULL". It never returns, so callers go straight on to fetch the value after their check.
[[noreturn]] void mismatch(const char* column, const char* wanted, int type) {
    throw RowDecodeError(fmt::format("error occurred while decoding column \"{}\": expected {}, found {}", column,
                                     wanted, storage_class(type)));
}

}  // namespace

std::string to_db_time(UtcTime t) { return shared::format_rfc3339(t); }

std::optional<std::string> to_db_time(const std::optional<UtcTime>& t) {
    if (!t) return std::nullopt;
    return to_db_time(*t);
}

// The class has to be taken before the value is fetched: fetching may make SQLite convert the
// value in place, and the type it reports after a conversion is undefined.
std::pair<int, int> RowReader::column(ColumnName name) const {
    if (st_) {
        const int index = st_->getColumnIndex(name.c_str());  // throws for an unknown name
        return {index, st_->getColumn(index).getType()};
    }
    const int index = raw_->column_index(name);
    // A negative index means the statement has no such column; throwing here gives both statement
    // types the same kind of exception for a misspelt or unselected name.
    if (index < 0) throw SQLite::Exception(fmt::format("Unknown column name: {}", name.c_str()));
    return {index, sqlite3_column_type(raw_->handle(), index)};
}

bool RowReader::is_null(ColumnName name) const { return column(name).second == SQLITE_NULL; }

std::int64_t RowReader::int_at(int index) const {
    return st_ ? st_->getColumn(index).getInt64() : sqlite3_column_int64(raw_->handle(), index);
}

double RowReader::real_at(int index) const {
    return st_ ? st_->getColumn(index).getDouble() : sqlite3_column_double(raw_->handle(), index);
}

std::string RowReader::text_at(int index) const {
    if (st_) return st_->getColumn(index).getString();
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw_->handle(), index));
    // Constructing a std::string from a null pointer is undefined, so a null result becomes an
    // empty text; text() has already turned away a NULL column by its class.
    if (!text) return {};
    // The byte count is asked for after the text, so that it measures the UTF-8 form just fetched.
    // Passing the length also keeps a text with embedded zero bytes whole.
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(raw_->handle(), index)));
}

std::string RowReader::text(ColumnName name) const {
    const auto [index, type] = column(name);
    if (type != SQLITE_TEXT) mismatch(name.c_str(), "TEXT", type);
    return text_at(index);
}

std::optional<std::string> RowReader::opt_text(ColumnName column) const {
    if (is_null(column)) return std::nullopt;
    return text(column);
}

std::int64_t RowReader::i64(ColumnName name) const {
    const auto [index, type] = column(name);
    if (type != SQLITE_INTEGER) mismatch(name.c_str(), "INTEGER", type);
    return int_at(index);
}

std::optional<std::int64_t> RowReader::opt_i64(ColumnName column) const {
    if (is_null(column)) return std::nullopt;
    return i64(column);
}

std::int32_t RowReader::i32(ColumnName column) const {
    const std::int64_t v = i64(column);
    // The check runs on the 64-bit value, before narrowing: 3000000000 throws here, where a bare
    // cast would give a negative number.
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw RowDecodeError(fmt::format("error occurred while decoding column \"{}\": {} is out of range for a "
                                         "32-bit integer",
                                         column.c_str(), v));
    return static_cast<std::int32_t>(v);
}

std::optional<std::int32_t> RowReader::opt_i32(ColumnName column) const {
    if (is_null(column)) return std::nullopt;
    return i32(column);
}

double RowReader::f64(ColumnName name) const {
    const auto [index, type] = column(name);
    // SQLite stores a whole REAL value as INTEGER under numeric affinity.
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) mismatch(name.c_str(), "REAL", type);
    // SQLite converts an INTEGER on this fetch, so a stored 5 comes back as 5.0.
    return real_at(index);
}

std::optional<double> RowReader::opt_f64(ColumnName column) const {
    if (is_null(column)) return std::nullopt;
    return f64(column);
}

bool RowReader::boolean(ColumnName column) const {
    const std::int64_t v = i64(column);
    // Other integers are refused instead of counting as true: a stored 2 throws.
    if (v != 0 && v != 1)
        throw RowDecodeError(fmt::format("error occurred while decoding column \"{}\": {} is not a boolean", column.c_str(), v));
    return v == 1;
}

UtcTime RowReader::time(ColumnName column) const {
    const std::string stored = text(column);
    auto parsed = shared::parse_rfc3339(stored);
    if (!parsed)
        throw RowDecodeError(fmt::format("error occurred while decoding column \"{}\": invalid timestamp \"{}\": {}",
                                         column.c_str(), stored, parsed.error()));
    return *parsed;
}

std::optional<UtcTime> RowReader::opt_time(ColumnName column) const {
    if (is_null(column)) return std::nullopt;
    return time(column);
}

// An empty list gives "[]", not an empty text. dump() throws when a text is not valid UTF-8.
std::string to_db_text_list(const std::vector<std::string>& texts) { return nlohmann::json(texts).dump(); }

std::vector<std::string> from_db_text_list(std::string_view stored) {
    // With exceptions off, malformed JSON gives a discarded value, which is not an array and so
    // leaves through the next check.
    const auto parsed = nlohmann::json::parse(stored, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_array()) return {};
    std::vector<std::string> out;
    out.reserve(parsed.size());
    for (const auto& item : parsed) {
        // One item of another type drops the whole list: ["read",1] gives an empty list, not one
        // holding "read".
        if (!item.is_string()) return {};
        out.push_back(item.get<std::string>());
    }
    return out;
}

}  // namespace velkora::infra::db
