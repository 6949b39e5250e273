#pragma once
// Tokens name live accounts: a test that mints a token for a caller first stores that caller's
// account (idempotent), so the authentication middleware finds it active with the given role.
#include <string>
#include <string_view>

namespace SQLite {
class Database;
}

namespace velkora::test {

void store_token_account(SQLite::Database& db, const std::string& id, const std::string& username,
                         std::string_view role);

}  // namespace velkora::test
