// The SQL of the API-key operations.
#include "domain/storage/api_keys.hpp"
#include "infrastructure/database/entities/api_key_row.hpp"
#include "infrastructure/database/entities/row_codec.hpp"
#include "infrastructure/database/sql/bind.hpp"
#include "infrastructure/database/sql/bind_all.hpp"

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>

// Its own namespace: the folder is built as one unit with the other aggregates' SQL.
namespace velkora::infra::db::api_key_sql {

namespace {

namespace ops = domain::storage::api_keys;
using domain::ApiKey;

}  // namespace

void bind(domain::storage::Store& store, const DbConnection& db) {
    bind_sql<ops::ListByUser>(store, db, [](SQLite::Database& c, const ops::ListByUser& op) {
        // There is no filter on is_active, so deactivated keys are listed too.
        auto st = prepare(c, fmt::format("SELECT {} FROM api_keys WHERE user_id = ?", kApiKeyColumns));
        st.bind_all(op.user_id);
        std::vector<ApiKey> out;
        while (st.step()) out.push_back(read_api_key_row(st));
        return out;
    });

    bind_sql<ops::Insert>(store, db, [](SQLite::Database& c, const ops::Insert& op) {
        // Built once, on the first insert. The text and the bound values both come from
        // kApiKeyTable, which keeps columns and values in step.
        static const std::string sql = insert_sql<kApiKeyTable>("api_keys");
        insert_row<kApiKeyTable>(c, sql, op.key);
    });

    bind_sql<ops::Deactivate>(store, db, [](SQLite::Database& c, const ops::Deactivate& op) {
        // Matching user_id as well means a key's id alone is not enough to deactivate another
        // user's key. The row stays in the table.
        auto st = prepare(c, "UPDATE api_keys SET is_active = 0 WHERE id = ? AND user_id = ?");
        st.bind_all(op.id, op.user_id);
        // SQLite counts matched rows even if the value doesn't change, so deactivating an inactive
        // key again still yields true; false means no key has this id and user.
        return st.exec() > 0;
    });

    bind_sql<ops::FindActiveByHash>(store, db,
                                    [](SQLite::Database& c, const ops::FindActiveByHash& op) -> std::optional<ApiKey> {
        // The active check is part of the lookup, so a deactivated key and an unknown hash give
        // the same empty result.
        auto st = prepare(c, fmt::format("SELECT {} FROM api_keys WHERE key_hash = ? AND is_active = 1 LIMIT 1",
                                         kApiKeyColumns));
        st.bind_all(op.key_hash);
        if (!st.step()) return std::nullopt;
        return read_api_key_row(st);
    });

    bind_sql<ops::TouchLastUsed>(store, db, [](SQLite::Database& c, const ops::TouchLastUsed& op) {
        auto st = prepare(c, "UPDATE api_keys SET last_used_at = ? WHERE id = ?");
        st.bind_all(op.when, op.id);
        // The row count is ignored: an id that no longer exists changes nothing and is not
        // reported.
        st.exec();
    });
}

}  // namespace velkora::infra::db::api_key_sql

namespace velkora::infra::db {

void bind_api_key_sql(domain::storage::Store& store, const DbConnection& db) { api_key_sql::bind(store, db); }

}  // namespace velkora::infra::db
