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

struct RefusingChargePoints : domain::ChargePointRepository {
    domain::AsyncResult<void> save(domain::ChargePoint) override { VELKORA_REFUSE("cp.save"); }
    domain::AsyncResult<std::optional<domain::ChargePoint>> find_by_id(std::string) override {
        VELKORA_REFUSE("cp.find_by_id");
    }
    domain::AsyncResult<std::vector<domain::ChargePoint>> find_all() override { VELKORA_REFUSE("cp.find_all"); }
    domain::AsyncResult<void> update(domain::ChargePoint) override { VELKORA_REFUSE("cp.update"); }
    domain::AsyncResult<void> update_status(std::string, domain::ChargePointStatus) override {
        VELKORA_REFUSE("cp.update_status");
    }
    domain::AsyncResult<domain::StationRemoval> remove(std::string) override { VELKORA_REFUSE("cp.remove"); }
    domain::AsyncResult<void> set_password_hash(std::string, std::optional<std::string>) override {
        VELKORA_REFUSE("cp.set_password_hash");
    }
    domain::AsyncResult<void> update_connector_pricing(std::string, std::uint32_t, domain::ConnectorPricing) override {
        VELKORA_REFUSE("cp.update_connector_pricing");
    }
    domain::AsyncResult<void> reset_connector_shift(std::string, std::uint32_t) override {
        VELKORA_REFUSE("cp.reset_connector_shift");
    }
    domain::AsyncResult<void> reset_all_shifts() override { VELKORA_REFUSE("cp.reset_all_shifts"); }
};

struct RefusingIdTags : domain::IdTagRepository {
    domain::AsyncResult<bool> is_valid(std::string) override { VELKORA_REFUSE("tag.is_valid"); }
    domain::AsyncResult<std::optional<domain::IdTagStatus>> get_auth_status(std::string) override {
        VELKORA_REFUSE("tag.get_auth_status");
    }
    domain::AsyncResult<void> add(std::string) override { VELKORA_REFUSE("tag.add"); }
    domain::AsyncResult<domain::SessionTagCheck> check_session_tag(std::string) override {
        VELKORA_REFUSE("tag.check_session_tag");
    }
    domain::AsyncResult<void> remove(std::string) override { VELKORA_REFUSE("tag.remove"); }
    domain::AsyncResult<std::optional<std::string>> get_parent_id_tag(std::string) override {
        VELKORA_REFUSE("tag.get_parent_id_tag");
    }
};

struct RefusingReservations : domain::ReservationRepository {
    domain::AsyncResult<void> save(domain::Reservation) override { VELKORA_REFUSE("reservation.save"); }
    domain::AsyncResult<std::optional<domain::Reservation>> find_by_id(std::int32_t) override {
        VELKORA_REFUSE("reservation.find_by_id");
    }
    domain::AsyncResult<void> update(domain::Reservation) override { VELKORA_REFUSE("reservation.update"); }
    domain::AsyncResult<std::vector<domain::Reservation>> find_active_for_charge_point(std::string) override {
        VELKORA_REFUSE("reservation.find_active_for_charge_point");
    }
    domain::AsyncResult<std::optional<domain::Reservation>> find_active_for_connector(std::string,
                                                                                      std::int32_t) override {
        VELKORA_REFUSE("reservation.find_active_for_connector");
    }
    domain::AsyncResult<std::vector<domain::Reservation>> find_all() override {
        VELKORA_REFUSE("reservation.find_all");
    }
    domain::AsyncResult<std::vector<domain::Reservation>> find_expired() override {
        VELKORA_REFUSE("reservation.find_expired");
    }
    domain::AsyncResult<void> cancel(std::int32_t) override { VELKORA_REFUSE("reservation.cancel"); }
    domain::AsyncResult<std::int32_t> next_id() override { VELKORA_REFUSE("reservation.next_id"); }
};

#undef VELKORA_REFUSE

}  // namespace velkora::test
