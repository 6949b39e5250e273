#pragma once
// The operator's changes to stations over REST: reading, creating and deleting stations, their
// connectors, connector pricing, shift counters and the station password. A refusal carries the
// rule's own words (DomainError::refusal) so that the REST answer is that text.
#include "domain/charge_point/charge_point.hpp"
#include "domain/repositories/async_result.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::domain::storage {
class Store;
}
namespace velkora::shared {
class BlockingPool;
}

namespace velkora::app {

class SessionRegistry;

using domain::AsyncResult;

struct NewStation {
    std::string id;
    std::optional<std::string> vendor;
    std::optional<std::string> model;
    std::optional<std::string> serial_number;
    std::uint32_t num_connectors = 0;  // numbered from 1
};

class StationAdminService {
public:
    // The stored text of a new station password, or the scheme's error text.
    using HashPassword = std::function<std::expected<std::string, std::string>(std::string_view password)>;

    // `registry` (may be null): the live sessions, of which a deleted station's is closed.
    StationAdminService(std::shared_ptr<domain::storage::Store> repositories, HashPassword hash_password,
                        std::shared_ptr<shared::BlockingPool> blocking, std::shared_ptr<SessionRegistry> registry = {});

    // Refusal NotFound "Charge point '{id}' not found" for an unknown id.
    AsyncResult<domain::ChargePoint> get(std::string id);
    // The record as built (the store writes a missing vendor or model as an empty text); refusal
    // Conflict "Charge point '{id}' already exists" when the id is taken.
    AsyncResult<domain::ChargePoint> create(NewStation station);
    // Refusal Conflict "Cannot delete charge point '{id}' — transaction {n} is in progress" while
    // it has an Active session (nothing changed); NotFound ChargePoint/id for an unknown id. A
    // connected station's session is closed before its rows go.
    AsyncResult<void> remove(std::string id);

    // Hashes off the runtime threads and stores; refusal NotFound for an unknown station, Internal
    // "Failed to hash password: {scheme's text}" when hashing fails (nothing stored).
    AsyncResult<void> set_password(std::string id, std::string password);
    AsyncResult<void> remove_password(std::string id);

    // Refusal NotFound "Connector {n} not found on charge point '{id}'" for a connector it lacks.
    AsyncResult<domain::Connector> get_connector(std::string id, std::uint32_t connector_id);
    // Numbers 1 to 2^31 - 1 (refusal Validation otherwise); refusal Conflict when it exists.
    AsyncResult<domain::Connector> add_connector(std::string id, std::uint32_t connector_id);
    // Refusal NotFound for a missing connector, Conflict while it is charging.
    AsyncResult<void> remove_connector(std::string id, std::uint32_t connector_id);
    // A negative tariff is refused (Validation): it would bill the station's owner for every kWh sold.
    AsyncResult<void> update_connector_pricing(std::string id, std::uint32_t connector_id,
                                               domain::ConnectorPricing pricing);

private:
    std::shared_ptr<domain::storage::Store> repositories_;
    HashPassword hash_password_;
    std::shared_ptr<shared::BlockingPool> blocking_;
    std::shared_ptr<SessionRegistry> registry_;
};

}  // namespace velkora::app
