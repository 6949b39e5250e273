#include "infrastructure/database/entities/api_key_row.hpp"

#include "infrastructure/database/entities/row_codec.hpp"

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace velkora::infra::db {

ApiKeyRow read_api_key_row(const SQLite::Statement& statement) { return read_api_key_row(RowReader(statement)); }
ApiKeyRow read_api_key_row(const Statement& statement) { return read_api_key_row(RowReader(statement)); }

ApiKeyRow read_api_key_row(const RowReader& r) { return read_row<kApiKeyTable, ApiKeyRow>(r); }

std::string scopes_to_json(const std::vector<std::string>& scopes) { return nlohmann::json(scopes).dump(); }

std::vector<std::string> scopes_from_json(std::string_view stored) {
    const auto parsed = nlohmann::json::parse(stored, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_array()) return {};
    std::vector<std::string> out;
    out.reserve(parsed.size());
    for (const auto& item : parsed) {
        if (!item.is_string()) return {};
        out.push_back(item.get<std::string>());
    }
    return out;
}

void insert_api_key_row(SQLite::Database& db, const ApiKeyRow& row) {
    static const std::string sql = insert_sql<kApiKeyTable>("api_keys");
    insert_row<kApiKeyTable>(db, sql, row);
}

std::vector<ApiKeyRow> find_api_keys_by_user(SQLite::Database& db, std::string_view user_id) {
    auto st = prepare(db, fmt::format("SELECT {} FROM api_keys WHERE user_id = ?", kApiKeyColumns));
    st.bind_all(user_id);
    std::vector<ApiKeyRow> out;
    while (st.step()) out.push_back(read_api_key_row(st));
    return out;
}

bool deactivate_api_key(SQLite::Database& db, std::string_view id, std::string_view user_id) {
    auto st = prepare(db, "UPDATE api_keys SET is_active = 0 WHERE id = ? AND user_id = ?");
    st.bind_all(id, user_id);
    return st.exec() > 0;
}

std::optional<ApiKeyRow> find_active_api_key_by_hash(SQLite::Database& db, std::string_view key_hash) {
    auto st = prepare(db, fmt::format("SELECT {} FROM api_keys WHERE key_hash = ? AND is_active = 1 LIMIT 1", kApiKeyColumns));
    st.bind_all(key_hash);
    if (!st.step()) return std::nullopt;
    return read_api_key_row(st);
}

void touch_api_key_last_used(SQLite::Database& db, std::string_view id, shared::UtcTime now) {
    auto st = prepare(db, "UPDATE api_keys SET last_used_at = ? WHERE id = ?");
    st.bind_all(now, id);
    st.exec();
}

}  // namespace velkora::infra::db
