#pragma once
// Functions of our own that every connection's SQL may call.
struct sqlite3;

namespace velkora::infra::db {

// ordered_sum(x): the doubles of x (NULLs skipped) added one after the other in the order the
// rows arrive, starting at 0.0, as a plain loop of `sum += x` would add them; 0.0 for no rows.
// SQLite's own sum() rounds differently (wider or compensated addition), so a figure that must
// equal such a loop's to the last bit is added up with this one.
void register_sql_functions(sqlite3* handle);

}  // namespace velkora::infra::db
