/*
 * Offers storage of charging stations and their connectors behind the domain's repository
 * interface, together with the conversions between table rows and domain objects. The class holds
 * nothing but its connection, so no station is remembered between calls and each method works on
 * what the database holds at that time. Arguments are mostly taken by value because the methods
 * are coroutines and must own them while they wait for the database.
 */
#pragma once
#include "domain/repositories/charge_point_repository.hpp"
#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/entities/charge_point_row.hpp"
#include "infrastructure/database/entities/connector_row.hpp"

namespace velkora::infra::db {

class DbChargePointRepository final : public domain::ChargePointRepository {
public:
    explicit DbChargePointRepository(DbConnection db) : db_(std::move(db)) {}

    // Creates a station and its connectors. An id that is already stored gives a conflict.
    domain::AsyncResult<void> save(domain::ChargePoint charge_point) override;
    domain::AsyncResult<std::optional<domain::ChargePoint>> find_by_id(std::string id) override;
    domain::AsyncResult<std::vector<domain::ChargePoint>> find_all() override;
    domain::AsyncResult<domain::StationCounts> count_stations(std::vector<std::string> connected_ids,
                                                              shared::UtcTime now,
                                                              std::chrono::seconds stale_after) override;
    domain::AsyncResult<std::vector<domain::ChargePoint>> find_page(std::uint64_t offset, std::uint64_t limit) override;
    domain::AsyncResult<std::vector<domain::StationHeartbeat>> find_all_heartbeats() override;
    domain::AsyncResult<std::vector<domain::StationHeartbeat>> find_heartbeats(std::uint64_t offset,
                                                                               std::uint64_t limit) override;
    // Replaces the fields and the connector set of a stored station, and gives NotFound if there
    // is none. Prices and counters of connectors that stay are not written; use the connector
    // methods below for those.
    domain::AsyncResult<void> update(domain::ChargePoint charge_point) override;
    domain::AsyncResult<void> update_status(std::string id, domain::ChargePointStatus status) override;
    // Refused while the station has an active session, whose id is then given in active_session.
    // An empty StationRemoval means that the station was deleted.
    domain::AsyncResult<domain::StationRemoval> remove(std::string id) override;
    domain::AsyncResult<void> set_password_hash(std::string id, std::optional<std::string> password_hash) override;

    domain::AsyncResult<void> update_connector_pricing(std::string charge_point_id, std::uint32_t connector_id,
                                                       domain::ConnectorPricing pricing) override;
    domain::AsyncResult<void> reset_connector_shift(std::string charge_point_id, std::uint32_t connector_id) override;
    domain::AsyncResult<void> reset_all_shifts() override;
    domain::AsyncResult<bool> record_heartbeat(std::string id) override;
    // Adds the connector if it is new. max_connectors limits only such additions, not updates of
    // stored connectors.
    domain::AsyncResult<domain::ConnectorStatusWrite> set_connector_status(std::string charge_point_id,
                                                                           std::int32_t connector_id,
                                                                           domain::ConnectorStatus status,
                                                                           std::size_t max_connectors) override;
    domain::AsyncResult<domain::ConnectorAddOutcome> add_connector(std::string charge_point_id,
                                                                   std::int32_t connector_id) override;
    domain::AsyncResult<domain::ConnectorRemoveOutcome> remove_connector(std::string charge_point_id,
                                                                         std::int32_t connector_id) override;

private:
    DbConnection db_;
};

// Row <-> domain conversions (also used by code that reads the tables directly).
ChargePointRow charge_point_to_row(const domain::ChargePoint& charge_point, shared::UtcTime now);
// Connectors should be passed in the order wanted, since they are not sorted here.
domain::ChargePoint cp_from_model(const ChargePointRow& row, std::vector<domain::Connector> connectors);
// `now` becomes updated_at; last_shift_reset is taken from the connector.
ConnectorRow connector_to_row(const std::string& charge_point_id, const domain::Connector& connector,
                              shared::UtcTime now);
domain::Connector connector_from_row(const ConnectorRow& row);
// Exact OCPP name; every other text (other case, blanks, "") is Unavailable.
domain::ConnectorStatus string_to_connector_status(std::string_view text);

}  // namespace velkora::infra::db
