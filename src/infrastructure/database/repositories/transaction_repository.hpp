/*
 * Declares a database-backed implementation of the domain's transaction repository, plus free
 * functions that turn stored values into domain ones. Callers work with domain types and receive
 * an AsyncResult from each repository operation, while the connection stays private to the class.
 * The row and text converters sit outside the class, so other code that reads the same table can
 * use them without holding a repository.
 */
#pragma once
#include "domain/repositories/transaction_repository.hpp"
#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/entities/transaction_row.hpp"

namespace SQLite {
class Database;
}  // namespace SQLite

namespace velkora::infra::db {

class DbTransactionRepository final : public domain::TransactionRepository {
public:
    // Takes the connection by value and moves it into the member, so a caller that passes an
    // rvalue avoids a copy.
    explicit DbTransactionRepository(DbConnection db) : db_(std::move(db)) {}

    domain::AsyncResult<domain::Transaction> create(domain::Transaction transaction) override;
    // The optional lets a lookup with no match be told apart from a failed one.
    domain::AsyncResult<std::optional<domain::Transaction>> find_by_id(std::int32_t id) override;
    domain::AsyncResult<void> update(domain::Transaction transaction) override;
    domain::AsyncResult<std::optional<domain::Transaction>> find_active_for_connector(
        std::string charge_point_id, std::uint32_t connector_id) override;
    domain::AsyncResult<domain::TransactionPage> find_page(domain::TransactionQuery query) override;
    domain::AsyncResult<std::vector<domain::Transaction>> find_active_for_station(std::string charge_point_id) override;
    domain::AsyncResult<domain::StationTransactionTotals> station_totals(std::string charge_point_id) override;
    // The three optionals convert implicitly between their number types, so swapped arguments
    // still compile; keep the order meter value, power, soc.
    domain::AsyncResult<void> update_meter_data(std::int32_t transaction_id, std::optional<std::int64_t> last_meter_value,
                                                std::optional<double> current_power_w,
                                                std::optional<std::int32_t> current_soc) override;
    domain::AsyncResult<domain::StartOutcome> start(domain::StartRequest request) override;
    // The result has no empty state, unlike record_active_meter_data, which selects by connector
    // and can return no transaction.
    domain::AsyncResult<domain::Transaction> record_meter_data(std::string charge_point_id,
                                                               std::int32_t transaction_id,
                                                               domain::MeterReading reading) override;
    domain::AsyncResult<std::optional<domain::Transaction>> record_active_meter_data(
        std::string charge_point_id, std::uint32_t connector_id, domain::MeterReading reading,
        std::optional<std::string> station_transaction_id) override;
    domain::AsyncResult<domain::MeteredTagCheck> record_active_meter_data_checking_tag(
        std::string charge_point_id, std::uint32_t connector_id, domain::MeterReading reading,
        std::optional<std::string> station_transaction_id, std::string id_tag) override;

private:
    DbConnection db_;
};

// "Active" and "Completed" read as themselves (exact case); any other stored text is Failed.
domain::TransactionStatus transaction_status_from_stored(std::string_view text);
// "energy", "amount", "soc" exactly; NULL or any other text is no limit.
std::optional<domain::LimitType> limit_type_from_stored(const std::optional<std::string>& text);
// Takes the row by const reference and returns a separate domain object.
domain::Transaction model_to_domain(const TransactionRow& row);

// NotFound Transaction/id, shared by the repositories of the transactions table.
shared::DomainError transaction_not_found(std::int32_t id);

}  // namespace velkora::infra::db
