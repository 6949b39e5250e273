#pragma once
#include "domain/repositories/billing_repository.hpp"
#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/entities/transaction_row.hpp"

namespace velkora::infra::db {

class DbBillingRepository final : public domain::BillingRepository {
public:
    explicit DbBillingRepository(DbConnection db) : db_(std::move(db)) {}

    domain::AsyncResult<std::optional<domain::BillingUpdate>> get_billing(std::int32_t transaction_id) override;
    domain::AsyncResult<domain::StopAndBillOutcome> stop_and_bill(domain::StopRequest request) override;
    domain::AsyncResult<std::vector<std::int32_t>> find_unbilled_stopped() override;
    domain::AsyncResult<std::optional<domain::PricedSession>> bill_stopped(std::int32_t transaction_id) override;

private:
    DbConnection db_;
};

// The four other names read exactly (case-sensitive); every other text is Pending.
domain::BillingStatus billing_status_from_stored(std::string_view text);
// None without a total or a status; otherwise the bill with its defaults (currency "UZS",
// missing parts 0) and the session's whole seconds.
std::optional<domain::BillingUpdate> billing_from_row(const TransactionRow& row);

}  // namespace velkora::infra::db
