/*
 * Adds a one-argument SQL aggregate to a connection: SQLite calls the step function for each row
 * and the final function once per group, and both work on one double that SQLite allocates and
 * frees.
 */
#include "infrastructure/database/sql_functions.hpp"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

namespace velkora::infra::db {

namespace {

void ordered_sum_step(sqlite3_context* context, int, sqlite3_value** values) {
    auto* sum = static_cast<double*>(sqlite3_aggregate_context(context, sizeof(double)));
    if (sum == nullptr) {
        sqlite3_result_error_nomem(context);
        return;
    }
    // The total is allocated before this test, so a group holding only NULLs has one too and gives
    // 0.0.
    if (sqlite3_value_type(values[0]) == SQLITE_NULL) return;
    *sum += sqlite3_value_double(values[0]);
}

void ordered_sum_final(sqlite3_context* context) {
    // Zero-filled on first use, and never allocated when no row came.
    auto* sum = static_cast<double*>(sqlite3_aggregate_context(context, 0));
    sqlite3_result_double(context, sum == nullptr ? 0.0 : *sum);
}

}  // namespace

void register_sql_functions(sqlite3* handle) {
    const int rc = sqlite3_create_function_v2(handle, "ordered_sum", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                              nullptr, &ordered_sum_step, &ordered_sum_final, nullptr);
    if (rc != SQLITE_OK) throw SQLite::Exception(handle, rc);
}

}  // namespace velkora::infra::db
