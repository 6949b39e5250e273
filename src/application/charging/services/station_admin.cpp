/*
 * Administers stored charge points, their connectors, passwords and prices. Rules are checked here
 * first, then the store operation has the last word, since a station can change between a check
 * and a write. Missing stations, conflicts and bad numbers become refusals with their own text,
 * while store failures are mostly passed on as they came. Deleting also consults the session
 * registry and closes a live connection before the rows go; hashing runs on the blocking pool.
 */
#include "application/charging/services/station_admin.hpp"

#include "application/charging/session/registry.hpp"
#include "domain/storage/store.hpp"
#include "domain/storage/charge_points.hpp"
#include "domain/storage/transactions.hpp"
#include "shared/async/runtime.hpp"

#include <fmt/format.h>

#include <limits>

namespace velkora::app {

using shared::DomainError;

namespace {

namespace cps = domain::storage::charge_points;

// 2147483647, the top of the signed range. Checking against it comes before the casts below:
// 4294967295 cast to int32 would turn into -1.
constexpr auto kMaxStoredConnectorId = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());

DomainError station_not_found(std::string_view id) {
    return DomainError::refusal(DomainError::Kind::NotFound, fmt::format("Charge point '{}' not found", id));
}

// The store's NotFound of the station, in this service's words; every other failure as it is.
DomainError station_failure(DomainError error) {
    // Both the kind and the entity must match, so a NotFound about something else keeps its own
    // text.
    if (error.is(DomainError::Kind::NotFound) && error.entity() == "ChargePoint")
        return station_not_found(error.value());
    return error;
}

}  // namespace

StationAdminService::StationAdminService(std::shared_ptr<domain::storage::Store> repositories,
                                         HashPassword hash_password, std::shared_ptr<shared::BlockingPool> blocking,
                                         std::shared_ptr<SessionRegistry> registry)
    : repositories_(std::move(repositories)),
      hash_password_(std::move(hash_password)),
      blocking_(std::move(blocking)),
      registry_(std::move(registry)) {}

// Turns an absent row into a NotFound refusal, so the methods that call this have a station
// whenever the result holds a value.
AsyncResult<domain::ChargePoint> StationAdminService::get(std::string id) {
    auto found = co_await repositories_->run<cps::FindById>(id);
    if (!found) co_return shared::fail(std::move(found.error()));
    if (!*found) co_return shared::fail(station_not_found(id));
    co_return std::move(**found);
}

// The early lookup gives a clear Conflict in the usual case; the store settles the rest.
AsyncResult<domain::ChargePoint> StationAdminService::create(NewStation station) {
    auto existing = co_await repositories_->run<cps::FindById>(station.id);
    if (!existing) co_return shared::fail(station_failure(std::move(existing.error())));
    if (*existing) {
        co_return shared::fail(DomainError::refusal(DomainError::Kind::Conflict,
                                                    fmt::format("Charge point '{}' already exists", station.id)));
    }

    auto cp = domain::ChargePoint::create(station.id);
    cp.vendor = std::move(station.vendor);
    cp.model = std::move(station.model);
    cp.serial_number = std::move(station.serial_number);
    // Connectors are numbered from 1: a count of 3 makes 1, 2 and 3, and 0 makes none.
    for (std::uint32_t n = 1; n <= station.num_connectors; ++n) cp.add_connector(static_cast<std::int32_t>(n));

    // A create that raced this one past the check is refused by the store.
    if (auto saved = co_await repositories_->run<cps::Save>(cp); !saved)
        co_return shared::fail(station_failure(std::move(saved.error())));
    // Save was given cp without a move, so the same object can be returned.
    co_return cp;
}

// An active transaction blocks the delete. It is looked for twice: before the connection is
// closed, and again by the store as it deletes.
AsyncResult<void> StationAdminService::remove(std::string id) {
    // Captures id by reference, so id must not be moved from anywhere in this coroutine; the
    // awaits below pass it as it is for that reason.
    auto in_progress = [&id](std::int32_t transaction_id) {
        return DomainError::refusal(DomainError::Kind::Conflict,
                                    fmt::format("Cannot delete charge point '{}' — transaction {} is in progress", id,
                                                transaction_id));
    };
    // A station kept by its session is not disconnected either: it goes on charging and reporting.
    if (registry_ && registry_->is_connected(id)) {
        auto found = co_await repositories_->run<cps::FindById>(id);
        if (!found) co_return shared::fail(std::move(found.error()));
        // A connected station without a row keeps its connection; the delete below then gives the
        // answer.
        if (*found) {
            auto active = co_await repositories_->run<domain::storage::transactions::FindActiveForStation>(id);
            if (!active) co_return shared::fail(std::move(active.error()));
            // Several transactions may be active; the message names the first.
            if (!active->empty()) co_return shared::fail(in_progress(active->front().id));
            // Closed first, so that it cannot store under the id while its rows go.
            registry_->force_unregister(id);
        }
    }
    // The store checks again in the delete itself: a session that started meanwhile keeps it.
    auto removed = co_await repositories_->run<cps::Remove>(id);
    if (!removed) co_return shared::fail(std::move(removed.error()));
    // Here the delete did not happen, and the value is the id of the transaction that prevented
    // it.
    if (removed->active_session) co_return shared::fail(in_progress(*removed->active_session));
    co_return shared::Result<void>{};
}

AsyncResult<void> StationAdminService::set_password(std::string id, std::string password) {
    // Looked up first so that an unknown station is refused before any time is spent on hashing.
    if (auto found = co_await get(id); !found) co_return shared::fail(std::move(found.error()));

    // bcrypt at cost 12 takes a noticeable slice of a core: never on a runtime thread.
    auto hash_job = [this, password = std::move(password)] { return hash_password_(password); };
    // The job uses this, so the service must stay alive until the hash is done.
    auto hashed = co_await shared::run_blocking(*blocking_, std::move(hash_job));
    if (!hashed)
        co_return shared::fail(DomainError::internal(fmt::format("Failed to hash password: {}", hashed.error())));

    // The station may have been deleted while the hash was computed; station_failure gives that
    // NotFound the same words as get().
    if (auto stored = co_await repositories_->run<cps::SetPasswordHash>(id, std::move(*hashed)); !stored)
        co_return shared::fail(station_failure(std::move(stored.error())));
    co_return shared::Result<void>{};
}

AsyncResult<void> StationAdminService::remove_password(std::string id) {
    if (auto found = co_await get(id); !found) co_return shared::fail(std::move(found.error()));
    // An empty optional in place of a hash clears the stored one.
    if (auto stored = co_await repositories_->run<cps::SetPasswordHash>(id, std::nullopt); !stored)
        co_return shared::fail(station_failure(std::move(stored.error())));
    co_return shared::Result<void>{};
}

// An unknown station and an unknown connector are both NotFound, told apart by their text.
AsyncResult<domain::Connector> StationAdminService::get_connector(std::string id, std::uint32_t connector_id) {
    auto cp = co_await get(id);
    if (!cp) co_return shared::fail(std::move(cp.error()));
    // Stored connector numbers fit 31 bits; a larger one simply names no connector.
    const auto* connector =
        connector_id > kMaxStoredConnectorId ? nullptr : cp->find_connector(static_cast<std::int32_t>(connector_id));
    if (!connector) {
        co_return shared::fail(DomainError::refusal(
            DomainError::Kind::NotFound, fmt::format("Connector {} not found on charge point '{}'", connector_id, id)));
    }
    // Returned as a copy, because the pointer leads into cp, which ends with this coroutine.
    co_return *connector;
}

AsyncResult<domain::Connector> StationAdminService::add_connector(std::string id, std::uint32_t connector_id) {
    // Both range checks come before the store is asked, so a bad number is refused even for a
    // station that does not exist.
    if (connector_id == 0)
        co_return shared::fail(DomainError::refusal(DomainError::Kind::Validation, "Connector ID must be >= 1"));
    if (connector_id > kMaxStoredConnectorId) {
        co_return shared::fail(DomainError::refusal(DomainError::Kind::Validation,
                                                    fmt::format("Connector ID must be <= {}", kMaxStoredConnectorId)));
    }
    // Checked and written in one step: a station report or a password change that lands meanwhile
    // is not overwritten from an older read of the station.
    const auto number = static_cast<std::int32_t>(connector_id);
    // The result carries store failures; the outcome inside it carries the rule that was met or
    // broken.
    auto added = co_await repositories_->run<cps::AddConnector>(id, number);
    if (!added) co_return shared::fail(std::move(added.error()));
    switch (*added) {
        case domain::ConnectorAddOutcome::no_station: co_return shared::fail(station_not_found(id));
        case domain::ConnectorAddOutcome::exists:
            co_return shared::fail(DomainError::refusal(
                DomainError::Kind::Conflict, fmt::format("Connector {} already exists on '{}'", connector_id, id)));
        case domain::ConnectorAddOutcome::added: break;
    }
    // Built anew from the number, not read back from the store.
    co_return domain::Connector::create(number);
}

// Removal goes by the store's outcome, with a number too large to be stored handled apart because
// it cannot be passed on.
AsyncResult<void> StationAdminService::remove_connector(std::string id, std::uint32_t connector_id) {
    auto missing_connector = [&] {
        return DomainError::refusal(DomainError::Kind::NotFound,
                                    fmt::format("Connector {} not found on '{}'", connector_id, id));
    };
    // Stored connector numbers fit 31 bits; a larger one names no connector.
    if (connector_id > kMaxStoredConnectorId) {
        // The station is looked up even so, to keep the order of the answers below: an unknown
        // station is reported before an unknown connector.
        if (auto cp = co_await get(id); !cp) co_return shared::fail(std::move(cp.error()));
        co_return shared::fail(missing_connector());
    }

    // Zero is not refused up front as in add_connector: it goes to the store like any other number
    // in range.
    auto removed = co_await repositories_->run<cps::RemoveConnector>(id, static_cast<std::int32_t>(connector_id));
    if (!removed) co_return shared::fail(std::move(removed.error()));
    switch (*removed) {
        case domain::ConnectorRemoveOutcome::no_station: co_return shared::fail(station_not_found(id));
        case domain::ConnectorRemoveOutcome::no_connector: co_return shared::fail(missing_connector());
        // A connector in use is kept, and the caller gets a Conflict.
        case domain::ConnectorRemoveOutcome::charging:
            co_return shared::fail(
                DomainError::refusal(DomainError::Kind::Conflict,
                                     fmt::format("Cannot delete connector {} — currently charging", connector_id)));
        case domain::ConnectorRemoveOutcome::removed: break;
    }
    co_return shared::Result<void>{};
}

AsyncResult<void> StationAdminService::update_connector_pricing(std::string id, std::uint32_t connector_id,
                                                                domain::ConnectorPricing pricing) {
    // fault() gives the reason when the prices break a rule; they are then refused with that text
    // and nothing is written.
    if (const auto fault = pricing.fault())
        co_return shared::fail(DomainError::refusal(DomainError::Kind::Validation, std::string(*fault)));
    // The store's result is returned as it is, so a missing station or connector is reported in
    // the store's words, not this service's.
    co_return co_await repositories_->run<cps::UpdateConnectorPricing>(std::move(id), connector_id, std::move(pricing));
}

}  // namespace velkora::app
