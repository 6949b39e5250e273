#pragma once
// Reading and masking database connection URLs.
#include "infrastructure/database/db_error.hpp"

#include <string>
#include <string_view>

namespace velkora::infra::db {

inline constexpr std::string_view kPasswordMask = "***";

// The URL with the password of its user information replaced by kPasswordMask
// ("postgres://csms:***@db:5432/csms"); a URL without a password is returned unchanged.
std::string mask_database_url(std::string_view url);

// Whether the text parses as a URL (WHATWG rules: a scheme, then for "//" an authority with a valid
// host and port).
bool is_valid_url(std::string_view url);

// What an SQLite URL asks for.
struct SqliteTarget {
    enum class Mode { read_only, read_write, read_write_create, memory };
    std::string path;  // percent-decoded; relative to the working directory
    Mode mode = Mode::read_write_create;
    bool shared_cache = false;
    bool immutable = false;
    std::string vfs;  // empty: the default
};

// Reads "sqlite://{path}?{query}" (or "sqlite:{path}"). Errors are connection errors with the
// texts the server start reports.
DbResult<SqliteTarget> parse_sqlite_url(std::string_view url);

}  // namespace velkora::infra::db
