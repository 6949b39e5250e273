/*
 * Decodes a transaction: either kind of statement is wrapped in a RowReader, and read_row fills
 * each member listed in kTransactionTable by column name, or throws.
 */
#include "infrastructure/database/entities/transaction_row.hpp"

#include "infrastructure/database/entities/row_codec.hpp"

namespace velkora::infra::db {

TransactionRow read_transaction_row(const SQLite::Statement& statement) { return read_transaction_row(RowReader(statement)); }
TransactionRow read_transaction_row(const Statement& statement) { return read_transaction_row(RowReader(statement)); }

TransactionRow read_transaction_row(const RowReader& r) { return read_row<kTransactionTable, TransactionRow>(r); }

}  // namespace velkora::infra::db
