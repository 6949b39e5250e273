#pragma once
// The stored forms of column values, shared by every row record: timestamps as RFC 3339 text
// with "+00:00", booleans as 0/1, optional values as NULL. Reading is strict: a NULL in a
// non-null column or a value of the wrong storage class throws, and the DbConnection turns
// that into a database failure, so no partial record is ever returned.
#include "infrastructure/database/statement.hpp"
#include "shared/time/rfc3339.hpp"

#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkora::infra::db {

using shared::UtcTime;

// A stored value that does not read as its column's type.
class RowDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string to_db_time(UtcTime t);
std::optional<std::string> to_db_time(const std::optional<UtcTime>& t);

// A list of texts is stored as a compact JSON array (["read","write"]); a stored text that is not
// a JSON array of strings reads as an empty list.
std::string to_db_text_list(const std::vector<std::string>& texts);
std::vector<std::string> from_db_text_list(std::string_view stored);

// Reads the current row of a statement by column name.
class RowReader {
public:
    explicit RowReader(const SQLite::Statement& statement) : st_(&statement) {}
    explicit RowReader(const Statement& statement) : raw_(&statement) {}

    std::string text(ColumnName column) const;
    std::optional<std::string> opt_text(ColumnName column) const;
    std::int32_t i32(ColumnName column) const;
    std::optional<std::int32_t> opt_i32(ColumnName column) const;
    std::int64_t i64(ColumnName column) const;
    std::optional<std::int64_t> opt_i64(ColumnName column) const;
    double f64(ColumnName column) const;
    std::optional<double> opt_f64(ColumnName column) const;
    bool boolean(ColumnName column) const;
    UtcTime time(ColumnName column) const;
    std::optional<UtcTime> opt_time(ColumnName column) const;

private:
    // Column index and storage class (SQLITE_INTEGER ...) of a named column; throws for an unknown name.
    std::pair<int, int> column(ColumnName name) const;
    bool is_null(ColumnName name) const;
    std::int64_t int_at(int index) const;
    double real_at(int index) const;
    std::string text_at(int index) const;

    const SQLite::Statement* st_ = nullptr;
    const Statement* raw_ = nullptr;
};

// Positional binding, 1-based like SQLite; nullopt binds NULL.
inline void bind_value(SQLite::Statement& st, int index, const std::string& v) { st.bind(index, v); }
inline void bind_value(SQLite::Statement& st, int index, std::string_view v) { st.bind(index, std::string(v)); }
inline void bind_value(SQLite::Statement& st, int index, const char* v) { st.bind(index, v); }
inline void bind_value(SQLite::Statement& st, int index, std::int32_t v) { st.bind(index, v); }
inline void bind_value(SQLite::Statement& st, int index, std::uint32_t v) { st.bind(index, static_cast<std::int64_t>(v)); }
inline void bind_value(SQLite::Statement& st, int index, std::int64_t v) { st.bind(index, v); }
inline void bind_value(SQLite::Statement& st, int index, double v) { st.bind(index, v); }
inline void bind_value(SQLite::Statement& st, int index, bool v) { st.bind(index, v ? 1 : 0); }
inline void bind_value(SQLite::Statement& st, int index, UtcTime v) { st.bind(index, to_db_time(v)); }
template <class T>
void bind_value(SQLite::Statement& st, int index, const std::optional<T>& v) {
    if (v)
        bind_value(st, index, *v);
    else
        st.bind(index);
}

template <class... Values>
void bind_all(SQLite::Statement& st, const Values&... values) {
    int index = 0;
    (bind_value(st, ++index, values), ...);
}

}  // namespace velkora::infra::db
