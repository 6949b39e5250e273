/*
 * Defaults for stores without billing support: the two billing operations fail with a validation
 * error, and the search for unbilled sessions finds none.
 */
#include "domain/repositories/billing_repository.hpp"

namespace velkora::domain {

AsyncResult<StopAndBillOutcome> BillingRepository::stop_and_bill(StopRequest) {
    co_return shared::fail(shared::DomainError::validation("stop_and_bill is not supported by this store"));
}

// Empty rather than an error, so a caller looping over the ids simply has nothing to bill.
AsyncResult<std::vector<std::int32_t>> BillingRepository::find_unbilled_stopped() {
    co_return std::vector<std::int32_t>{};
}

AsyncResult<std::optional<PricedSession>> BillingRepository::bill_stopped(std::int32_t) {
    co_return shared::fail(shared::DomainError::validation("bill_stopped is not supported by this store"));
}

}  // namespace velkora::domain
