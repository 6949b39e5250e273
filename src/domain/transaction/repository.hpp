#pragma once
// Charging sessions. The billing columns of the same rows belong to BillingRepository.
#include "domain/repositories/async_result.hpp"
#include "domain/transaction/transaction.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkora::domain {

class TransactionRepository {
public:
    virtual ~TransactionRepository() = default;

    // Stores a new session under an id that the database allocates (never reused, so two
    // concurrent starts always get different ids) and returns it as stored, with that id.
    // The given `id` is ignored. The bill starts as "Pending" with no amounts.
    virtual AsyncResult<Transaction> create(Transaction transaction) = 0;
    virtual AsyncResult<std::optional<Transaction>> find_by_id(std::int32_t id) = 0;
    // Writes every field of the record; the stored bill is kept as it is.
    // NotFound Transaction/id for an unknown id.
    virtual AsyncResult<void> update(Transaction transaction) = 0;
    // Writes a stopped record (see Transaction::stop) only while the stored row is still
    // Active, in one conditional statement. True when this call stopped it; false when it had
    // been stopped already (nothing written): the caller must not bill it again.
    // NotFound Transaction/id for an unknown id.
    virtual AsyncResult<bool> stop_if_active(Transaction stopped) = 0;
    virtual AsyncResult<std::optional<Transaction>> find_active_for_connector(std::string charge_point_id,
                                                                              std::uint32_t connector_id) = 0;
    virtual AsyncResult<std::vector<Transaction>> find_by_charge_point(std::string charge_point_id) = 0;
    // Highest id first.
    virtual AsyncResult<std::vector<Transaction>> find_all() = 0;
    // Sets the given live values (an absent one keeps what is stored) and the update time.
    // NotFound Transaction/id for an unknown id.
    virtual AsyncResult<void> update_meter_data(std::int32_t transaction_id, std::optional<std::int32_t> last_meter_value,
                                                std::optional<double> current_power_w,
                                                std::optional<std::int32_t> current_soc) = 0;
};

}  // namespace velkora::domain
