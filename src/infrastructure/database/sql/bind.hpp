#pragma once
// Binds a storage operation to its SQL: `sql(SQLite::Database&, Op&)` runs where the operation's
// access says (a read connection, or one writer job, all or nothing for `atomic`) and answers a
// value or a shared::Result of its own (NotFound, Conflict ...); every failure of the database
// layer reaches the caller as a Storage DomainError.
#include "domain/billing/pricing.hpp"
#include "domain/storage/store.hpp"
#include "infrastructure/database/sql/db_call.hpp"

#include <utility>

namespace velkora::infra::db {

template <domain::storage::Operation Op, class Sql>
void bind_sql(domain::storage::Store& store, DbConnection db, Sql sql) {
    using domain::storage::Access;
    store.bind<Op>([db = std::move(db), sql = std::move(sql)](Op op) -> domain::AsyncResult<typename Op::Result> {
        auto work = [&](SQLite::Database& connection) { return sql(connection, op); };
        if constexpr (Op::access == Access::read)
            co_return co_await db_read(db, work);
        else if constexpr (Op::access == Access::write)
            co_return co_await db_call(db, work);
        else
            co_return co_await db_transaction(db, work);
    });
}

// Every aggregate's operations bound to the database of `db`; the bills follow `rules`.
void bind_database(domain::storage::Store& store, const DbConnection& db, const domain::BillingRules& rules);

}  // namespace velkora::infra::db
