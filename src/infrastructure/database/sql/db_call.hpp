#pragma once
// Runs repository work on the pool and turns every database-layer failure into the one form
// callers know: a Storage DomainError (to_domain_error). The work may return a plain value or a
// shared::Result of its own (for NotFound, Conflict ...).
#include "domain/repositories/async_result.hpp"
#include "infrastructure/database/connection.hpp"

#include <type_traits>
#include <utility>

namespace velkora::infra::db {

namespace detail {

template <class T>
struct Flatten {
    using type = T;
    static constexpr bool is_result = false;
};
template <class T>
struct Flatten<shared::Result<T>> {
    using type = T;
    static constexpr bool is_result = true;
};

template <class T>
shared::Result<typename Flatten<T>::type> to_domain(DbResult<T>&& outcome) {
    if (!outcome) return shared::fail(to_domain_error(outcome.error()));
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*outcome);
}

}  // namespace detail

// A write addressed to one existing row: no row changed means the row is missing.
inline shared::Result<void> one_row_changed(int changes, shared::DomainError missing) {
    if (changes == 0) return shared::fail(std::move(missing));
    return {};
}

template <class Fn>
using DbCallValue = typename detail::Flatten<detail::WorkValue<Fn>>::type;

// One statement sequence on the writer connection.
template <class Fn>
domain::AsyncResult<DbCallValue<Fn>> db_call(const DbConnection& db, Fn fn) {
    co_return detail::to_domain(co_await db.run(std::move(fn)));
}

// Read-only work on a read connection.
template <class Fn>
domain::AsyncResult<DbCallValue<Fn>> db_read(const DbConnection& db, Fn fn) {
    co_return detail::to_domain(co_await db.read(std::move(fn)));
}

// The same inside one database transaction: all of it is stored, or (on a failure) none.
template <class Fn>
domain::AsyncResult<DbCallValue<Fn>> db_transaction(const DbConnection& db, Fn fn) {
    co_return detail::to_domain(co_await db.run_in_transaction(std::move(fn)));
}

}  // namespace velkora::infra::db
