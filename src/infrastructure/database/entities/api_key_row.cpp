/*
 * Reads an API key row through kApiKeyTable; both statement overloads wrap their argument in a
 * RowReader, so one table-driven read serves either statement type.
 */
#include "infrastructure/database/entities/api_key_row.hpp"

#include "infrastructure/database/entities/row_codec.hpp"

namespace velkora::infra::db {

ApiKeyRow read_api_key_row(const SQLite::Statement& statement) { return read_api_key_row(RowReader(statement)); }
ApiKeyRow read_api_key_row(const Statement& statement) { return read_api_key_row(RowReader(statement)); }

ApiKeyRow read_api_key_row(const RowReader& r) { return read_row<kApiKeyTable, ApiKeyRow>(r); }

}  // namespace velkora::infra::db
