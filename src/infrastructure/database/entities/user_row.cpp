/*
 * Decodes a user: both statement overloads wrap their argument in a RowReader, and read_row then
 * fills the record column by column from kUserTable.
 */
#include "infrastructure/database/entities/user_row.hpp"

#include "infrastructure/database/entities/row_codec.hpp"

namespace velkora::infra::db {

UserRow read_user_row(const SQLite::Statement& statement) { return read_user_row(RowReader(statement)); }
UserRow read_user_row(const Statement& statement) { return read_user_row(RowReader(statement)); }

UserRow read_user_row(const RowReader& r) { return read_row<kUserTable, UserRow>(r); }

}  // namespace velkora::infra::db
