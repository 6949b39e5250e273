/*
 * Adds or removes one connector by reading the station, changing the copy in memory and writing
 * the whole record back through update. Refusals come back as outcome values, while store failures
 * travel as the error of the result.
 */
#include "domain/charge_point/repository.hpp"

#include <algorithm>

// g++ 12 misreports the coroutine frame's sized operator delete here (a known false positive).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace velkora::domain {

AsyncResult<ConnectorAddOutcome> ChargePointRepository::add_connector(std::string charge_point_id,
                                                                      std::int32_t connector_id) {
    auto found = co_await find_by_id(charge_point_id);
    // The result has two layers: the outer one holds a store error, the inner optional is empty
    // for an unknown station.
    if (!found) co_return std::unexpected(std::move(found.error()));
    if (!*found) co_return ConnectorAddOutcome::no_station;
    // False means the number is already there, so the coroutine ends before anything is written.
    if (!(*found)->add_connector(connector_id)) co_return ConnectorAddOutcome::exists;
    if (auto updated = co_await update(std::move(**found)); !updated) co_return std::unexpected(std::move(updated.error()));
    co_return ConnectorAddOutcome::added;
}

AsyncResult<ConnectorRemoveOutcome> ChargePointRepository::remove_connector(std::string charge_point_id,
                                                                            std::int32_t connector_id) {
    auto found = co_await find_by_id(charge_point_id);
    if (!found) co_return std::unexpected(std::move(found.error()));
    if (!*found) co_return ConnectorRemoveOutcome::no_station;
    auto& cp = **found;
    const auto* connector = cp.find_connector(connector_id);
    if (!connector) co_return ConnectorRemoveOutcome::no_connector;
    if (connector->status == ConnectorStatus::Charging) co_return ConnectorRemoveOutcome::charging;
    // `connector` must not be used past this point, since erasing moves or destroys elements of
    // the list it was found in.
    std::erase_if(cp.connectors, [connector_id](const Connector& c) { return c.connector_id == connector_id; });
    if (auto updated = co_await update(std::move(cp)); !updated) co_return std::unexpected(std::move(updated.error()));
    co_return ConnectorRemoveOutcome::removed;
}

}  // namespace velkora::domain
