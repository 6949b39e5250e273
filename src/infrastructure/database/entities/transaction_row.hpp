#pragma once
// Row of `transactions`: the session, the consumed energy and the bill. (`tariff_id` is never
// written or read by this system.)
#include "domain/billing/billing.hpp"
#include "domain/transaction/transaction.hpp"
#include "infrastructure/database/entities/row_table.hpp"
#include "shared/errors/domain_error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace SQLite {
class Statement;
}  // namespace SQLite

namespace velkora::infra::db {

class Statement;
class RowReader;

// The bill as its columns hold it: a session not billed yet is Pending with no amounts.
struct StoredBill {
    std::optional<std::int64_t> total_cost;  // minor currency units, like the three below
    std::optional<std::string> currency;
    std::optional<std::int64_t> energy_cost;
    std::optional<std::int64_t> time_cost;
    std::optional<std::int64_t> session_fee;
    std::optional<domain::BillingStatus> billing_status;
};

struct TransactionRow {
    domain::Transaction session;
    std::optional<std::int64_t> energy_consumed;  // meter_stop - meter_start, Wh
    StoredBill bill;
};

// A stored status other than the three names (exact case) reads as Failed, and "Failed" is one
// too; a limit type other than its three names is no limit; a bill status other than its names
// is Pending.
template <>
struct UnknownStoredName<domain::TransactionStatus> {
    static constexpr domain::TransactionStatus value = domain::TransactionStatus::Failed;
};
template <>
struct UnknownStoredName<std::optional<domain::LimitType>> {
    static constexpr std::optional<domain::LimitType> value = std::nullopt;
};
template <>
struct UnknownStoredName<std::optional<domain::BillingStatus>> {
    static constexpr std::optional<domain::BillingStatus> value = domain::BillingStatus::Pending;
};

namespace transaction_columns {
using domain::Transaction;
using R = TransactionRow;
template <auto Member>
using Of = Column<&R::session, Member>;

// The session's own columns, and the six of its bill between them.
inline constexpr std::tuple kSessionStart{
    Of<&Transaction::charge_point_id>{"charge_point_id"},
    Of<&Transaction::connector_id>{"connector_id"},
    Of<&Transaction::id_tag>{"id_tag"},
    Of<&Transaction::meter_start>{"meter_start"},
    Of<&Transaction::meter_stop>{"meter_stop"},
    Of<&Transaction::started_at>{"started_at"},
    Of<&Transaction::stopped_at>{"stopped_at"},
    Of<&Transaction::stop_reason>{"stop_reason"},
    Column<&R::energy_consumed>{"energy_consumed"},
    Of<&Transaction::status>{"status", "TransactionStatus"},
};
inline constexpr std::tuple kSessionRest{
    Of<&Transaction::last_meter_value>{"last_meter_value"},
    Of<&Transaction::current_power_w>{"current_power_w"},
    Of<&Transaction::current_soc>{"current_soc"},
    Of<&Transaction::last_meter_update>{"last_meter_update"},
    Of<&Transaction::limit_type>{"limit_type", "LimitType"},
    Of<&Transaction::limit_value>{"limit_value"},
    Of<&Transaction::external_order_id>{"external_order_id"},
    Of<&Transaction::station_transaction_id>{"station_transaction_id"},
    Of<&Transaction::start_reading_pending>{"start_reading_pending"},
};
}  // namespace transaction_columns

inline constexpr std::tuple kStoredBillTable{
    Column<&StoredBill::total_cost>{"total_cost"},
    Column<&StoredBill::currency>{"currency"},
    Column<&StoredBill::energy_cost>{"energy_cost"},
    Column<&StoredBill::time_cost>{"time_cost"},
    Column<&StoredBill::session_fee>{"session_fee"},
    Column<&StoredBill::billing_status>{"billing_status", "BillingStatus"},
};
// The same columns as a written bill fills them.
inline constexpr std::tuple kTransactionBillTable{
    Column<&domain::BillingUpdate::total_cost>{"total_cost"},
    Column<&domain::BillingUpdate::currency>{"currency"},
    Column<&domain::BillingUpdate::energy_cost>{"energy_cost"},
    Column<&domain::BillingUpdate::time_cost>{"time_cost"},
    Column<&domain::BillingUpdate::session_fee>{"session_fee"},
    Column<&domain::BillingUpdate::billing_status>{"billing_status", "BillingStatus"},
};
static_assert(column_list<kStoredBillTable> == column_list<kTransactionBillTable>);

inline constexpr auto kTransactionTable =
    std::tuple_cat(std::tuple{AssignedId<&TransactionRow::session, &domain::Transaction::id>{"id"}},
                   transaction_columns::kSessionStart, nested<&TransactionRow::bill, kStoredBillTable>(),
                   transaction_columns::kSessionRest);

inline constexpr std::string_view kTransactionColumns = column_list<kTransactionTable>;

// NotFound Transaction/id, shared by the operations on the transactions table.
inline shared::DomainError transaction_not_found(std::int32_t id) {
    return shared::DomainError::not_found("Transaction", "id", std::to_string(id));
}

TransactionRow read_transaction_row(const SQLite::Statement& statement);
TransactionRow read_transaction_row(const Statement& statement);
TransactionRow read_transaction_row(const RowReader& row);

}  // namespace velkora::infra::db
