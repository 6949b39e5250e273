#pragma once
// Bases for fake repositories: each refuses every operation of its interface, failing the test
// and answering an error that names the operation. A fake overrides only what its tests set up,
// so a new repository operation is refused here once and needs nothing in the fakes.
#include "domain/repositories/repository_provider.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velkora::test {

inline shared::DomainError not_set_up(const char* op) {
    ADD_FAILURE() << "fake repositories: " << op << " is not set up in this test";
    return shared::DomainError::validation(std::string("fake: not set up in this test: ") + op);
}

// The refusal of a store whose operation a test has not bound.
inline shared::DomainError refuse_unbound(const std::string& operation) { return not_set_up(operation.c_str()); }

#define VELKORA_REFUSE(op) co_return std::unexpected(::velkora::test::not_set_up(op))

struct RefusingTransactions : domain::TransactionRepository {
    domain::AsyncResult<domain::Transaction> create(domain::Transaction) override { VELKORA_REFUSE("tx.create"); }
    domain::AsyncResult<std::optional<domain::Transaction>> find_by_id(std::int32_t) override {
        VELKORA_REFUSE("tx.find_by_id");
    }
    domain::AsyncResult<void> update(domain::Transaction) override { VELKORA_REFUSE("tx.update"); }
    domain::AsyncResult<std::optional<domain::Transaction>> find_active_for_connector(std::string,
                                                                                      std::uint32_t) override {
        VELKORA_REFUSE("tx.find_active_for_connector");
    }
    domain::AsyncResult<domain::TransactionPage> find_page(domain::TransactionQuery) override {
        VELKORA_REFUSE("tx.find_page");
    }
    domain::AsyncResult<std::vector<domain::Transaction>> find_active_for_station(std::string) override {
        VELKORA_REFUSE("tx.find_active_for_station");
    }
    domain::AsyncResult<domain::StationTransactionTotals> station_totals(std::string) override {
        VELKORA_REFUSE("tx.station_totals");
    }
    domain::AsyncResult<void> update_meter_data(std::int32_t, std::optional<std::int64_t>, std::optional<double>,
                                                std::optional<std::int32_t>) override {
        VELKORA_REFUSE("tx.update_meter_data");
    }
    domain::AsyncResult<domain::StartOutcome> start(domain::StartRequest) override { VELKORA_REFUSE("tx.start"); }
    domain::AsyncResult<domain::Transaction> record_meter_data(std::string, std::int32_t,
                                                               domain::MeterReading) override {
        VELKORA_REFUSE("tx.record_meter_data");
    }
    domain::AsyncResult<std::optional<domain::Transaction>> record_active_meter_data(
        std::string, std::uint32_t, domain::MeterReading, std::optional<std::string>) override {
        VELKORA_REFUSE("tx.record_active_meter_data");
    }
    domain::AsyncResult<domain::MeteredTagCheck> record_active_meter_data_checking_tag(std::string, std::uint32_t,
                                                                                       domain::MeterReading,
                                                                                       std::optional<std::string>,
                                                                                       std::string) override {
        VELKORA_REFUSE("tx.record_active_meter_data_checking_tag");
    }
};

struct RefusingBilling : domain::BillingRepository {
    domain::AsyncResult<std::optional<domain::BillingUpdate>> get_billing(std::int32_t) override {
        VELKORA_REFUSE("billing.get_billing");
    }
};

#undef VELKORA_REFUSE

}  // namespace velkora::test
