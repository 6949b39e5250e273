#include "application/charging/services/charge_point.hpp"

#include "domain/repositories/repository_provider.hpp"
#include "shared/logging/log.hpp"

#include <fmt/format.h>

namespace velkora::app {

namespace asio = boost::asio;
using domain::ChargePoint;
using domain::Transaction;
using shared::DomainError;

namespace {
const log::Logger kLog("charging");
}  // namespace

ChargePointService::ChargePointService(std::shared_ptr<domain::RepositoryProvider> repositories)
    : ChargePointService(std::move(repositories), Settings{}) {}

ChargePointService::ChargePointService(std::shared_ptr<domain::RepositoryProvider> repositories, Settings settings)
    : repositories_(std::move(repositories)), settings_(settings) {}

void ChargePointService::set_pending_limit(const std::string& charge_point_id, std::uint32_t connector_id,
                                           domain::LimitType limit_type, std::optional<std::string> external_order_id,
                                           double limit_value) {
    arm_pending_limit(charge_point_id, connector_id,
                      PendingChargingLimit{limit_type, limit_value, std::move(external_order_id)});
}

std::optional<PendingChargingLimit> ChargePointService::take_pending_limit(const std::string& charge_point_id,
                                                                           std::uint32_t connector_id) {
    auto entry = pending_limits_.erase(StationKey<std::uint32_t>{charge_point_id, connector_id});
    if (!entry) return std::nullopt;
    if (std::chrono::steady_clock::now() - entry->set_at > settings_.pending_limit_lifetime) {
        kLog.with(log::Level::info, "Pending charging limit lapsed",
                  {{"charge_point_id", charge_point_id}, {"connector_id", connector_id}});
        return std::nullopt;
    }
    return std::move(entry->limit);
}

ChargePointService::ArmedLimit ChargePointService::arm_pending_limit(const std::string& charge_point_id,
                                                                     std::uint32_t connector_id,
                                                                     PendingChargingLimit limit) {
    const auto now = std::chrono::steady_clock::now();
    // Lapsed entries of other connectors are dropped here, so the map holds live limits only.
    pending_limits_.erase_all_if([&](const auto&, const PendingEntry& e) {
        return now - e.set_at > settings_.pending_limit_lifetime;
    });
    const auto ticket = next_ticket_.fetch_add(1);
    auto replaced = pending_limits_.insert_or_assign({charge_point_id, connector_id},
                                                     PendingEntry{std::move(limit), now, ticket});
    ArmedLimit armed{.ticket = ticket};
    if (replaced) {
        armed.replaced = std::move(replaced->limit);
        armed.replaced_set_at = replaced->set_at;
    }
    return armed;
}

void ChargePointService::withdraw_pending_limit(const std::string& charge_point_id, std::uint32_t connector_id,
                                                const ArmedLimit& armed) {
    const StationKey<std::uint32_t> key{charge_point_id, connector_id};
    pending_limits_.with_entry(key, [&](PendingEntry& e) {
        // Ticket 0: with_entry just made it, the armed limit was taken already. Another ticket:
        // a later remote start replaced it. Either way it is no longer ours to undo.
        if (e.ticket != armed.ticket) return;
        if (armed.replaced) {
            e = PendingEntry{*armed.replaced, armed.replaced_set_at, next_ticket_.fetch_add(1)};
        } else {
            e.ticket = 0;
        }
    });
    pending_limits_.erase_if(key, [](const PendingEntry& e) { return e.ticket == 0; });
}

void ChargePointService::remember_station_transaction_id(std::int32_t transaction_id,
                                                         std::string station_transaction_id) {
    station_transaction_ids_.insert_or_assign(transaction_id, std::move(station_transaction_id));
}

std::optional<std::string> ChargePointService::station_transaction_id(std::int32_t transaction_id) const {
    return station_transaction_ids_.get(transaction_id);
}

void ChargePointService::forget_station_transaction_id(std::int32_t transaction_id) {
    station_transaction_ids_.erase(transaction_id);
}

bool ChargePointService::mark_limit_stop_sent(std::int32_t transaction_id) {
    return limit_stopped_transactions_.with_entry(transaction_id,
                                                  [](bool& sent) { return !std::exchange(sent, true); });
}

void ChargePointService::forget_limit_stop(std::int32_t transaction_id) {
    limit_stopped_transactions_.erase(transaction_id);
}

AsyncResult<ChargePoint> ChargePointService::register_or_update(std::string charge_point_id, StationIdentity identity,
                                                                domain::OcppVersion version) {
    auto& stations = repositories_->charge_points();
    auto found = co_await stations.find_by_id(charge_point_id);
    if (!found) co_return std::unexpected(std::move(found.error()));
    auto station = found->has_value() ? std::move(**found) : ChargePoint::create(charge_point_id);

    station.vendor = std::move(identity.vendor);
    station.model = std::move(identity.model);
    station.serial_number = std::move(identity.serial_number);
    station.firmware_version = std::move(identity.firmware_version);
    station.iccid = std::move(identity.iccid);
    station.imsi = std::move(identity.imsi);
    station.meter_type = std::move(identity.meter_type);
    station.meter_serial_number = std::move(identity.meter_serial_number);
    station.ocpp_version = version;
    station.status = domain::ChargePointStatus::Online;
    station.last_heartbeat = shared::utc_now();

    auto exists = co_await stations.find_by_id(charge_point_id);
    if (!exists) co_return std::unexpected(std::move(exists.error()));
    shared::Result<void> written;
    if (exists->has_value()) {
        written = co_await stations.update(station);
    } else {
        written = co_await stations.save(station);
    }
    if (!written) co_return std::unexpected(std::move(written.error()));

    kLog.with(log::Level::info, "Charge point registered",
              {{"charge_point_id", station.id},
               {"vendor", station.vendor.value_or("")},
               {"model", station.model.value_or("")},
               {"ocpp_version", domain::display_name(version)}});
    co_return station;
}

AsyncResult<void> ChargePointService::heartbeat(std::string charge_point_id) {
    // One statement: the heartbeat and Online, nothing else of the station rewritten.
    auto stored = co_await repositories_->charge_points().record_heartbeat(std::move(charge_point_id));
    if (!stored) co_return std::unexpected(std::move(stored.error()));
    co_return shared::Result<void>{};
}

AsyncResult<void> ChargePointService::update_connector_status(std::string charge_point_id, std::int32_t connector_id,
                                                              domain::ConnectorStatus status) {
    auto stored = co_await repositories_->charge_points().set_connector_status(
        charge_point_id, connector_id, status, settings_.max_connectors_per_station);
    if (!stored) co_return std::unexpected(std::move(stored.error()));
    if (*stored == domain::ConnectorStatusWrite::over_limit) {
        kLog.with(log::Level::warn, "Connector limit reached; status not stored",
                  {{"charge_point_id", charge_point_id},
                   {"connector_id", connector_id},
                   {"max_connectors", settings_.max_connectors_per_station}});
    }
    co_return shared::Result<void>{};
}

AsyncResult<bool> ChargePointService::authorize(std::string id_tag) {
    auto& tags = repositories_->id_tags();
    auto valid = co_await tags.is_valid(id_tag);
    if (!valid) co_return std::unexpected(std::move(valid.error()));
    if (*valid) co_return true;
    kLog.with(log::Level::info, "Auto-registering unknown id_tag", {{"id_tag", id_tag}});
    auto added = co_await tags.add(std::move(id_tag));
    if (!added) co_return std::unexpected(std::move(added.error()));
    co_return true;
}

AsyncResult<std::optional<domain::IdTagStatus>> ChargePointService::get_auth_status(std::string id_tag) {
    co_return co_await repositories_->id_tags().get_auth_status(std::move(id_tag));
}

AsyncResult<std::optional<std::string>> ChargePointService::get_parent_id_tag(std::string id_tag) {
    co_return co_await repositories_->id_tags().get_parent_id_tag(std::move(id_tag));
}

AsyncResult<Transaction> ChargePointService::start_transaction(std::string charge_point_id, std::uint32_t connector_id,
                                                               std::string id_tag, std::int32_t meter_start) {
    // The id is the database's (allocated on insert); 0 until then.
    auto transaction = Transaction::create(0, charge_point_id, static_cast<std::int32_t>(connector_id),
                                           std::move(id_tag), meter_start);
    // Taken before the insert: a failed start consumes the limit.
    const auto limit = take_pending_limit(charge_point_id, connector_id);
    if (limit) {
        transaction.limit_type = limit->limit_type;
        transaction.limit_value = limit->limit_value;
        transaction.external_order_id = limit->external_order_id;
    }
    auto stored = co_await repositories_->transactions().create(std::move(transaction));
    if (!stored) co_return std::unexpected(std::move(stored.error()));
    if (limit) {
        kLog.with(log::Level::info, "Applying pending charging limit",
                  {{"transaction_id", stored->id},
                   {"limit.limit_type", domain::to_string(limit->limit_type)},
                   {"limit.limit_value", limit->limit_value}});
    }
    kLog.with(log::Level::info, "Transaction started",
              {{"transaction_id", stored->id},
               {"charge_point_id", stored->charge_point_id},
               {"connector_id", stored->connector_id},
               {"id_tag", stored->id_tag}});
    co_return std::move(*stored);
}

AsyncResult<StopOutcome> ChargePointService::stop_transaction(std::int32_t transaction_id, std::int32_t meter_stop,
                                                              std::optional<std::string> stop_reason) {
    auto& transactions = repositories_->transactions();
    auto found = co_await transactions.find_by_id(transaction_id);
    if (!found) co_return std::unexpected(std::move(found.error()));
    if (!*found) co_return std::unexpected(DomainError::not_found("Transaction", "id", std::to_string(transaction_id)));
    auto transaction = std::move(**found);
    transaction.stop(meter_stop, std::move(stop_reason));

    // Only an Active row is stopped, so a repeated stop never rewrites the reading it was billed on.
    auto stopped = co_await transactions.stop_if_active(transaction);
    if (!stopped) co_return std::unexpected(std::move(stopped.error()));
    if (!*stopped) {
        kLog.with(log::Level::info, "Transaction already stopped", {{"transaction_id", transaction_id}});
        auto stored = co_await transactions.find_by_id(transaction_id);
        if (!stored) co_return std::unexpected(std::move(stored.error()));
        if (!*stored)
            co_return std::unexpected(DomainError::not_found("Transaction", "id", std::to_string(transaction_id)));
        co_return StopOutcome{std::move(**stored), false};
    }
    const std::int64_t energy_wh = std::int64_t{meter_stop} - transaction.meter_start;
    kLog.with(log::Level::info, "Transaction stopped", {{"transaction_id", transaction_id}, {"energy_wh", energy_wh}});
    co_return StopOutcome{std::move(transaction), true};
}

AsyncResult<std::optional<Transaction>> ChargePointService::update_transaction_meter_data(
    std::int32_t transaction_id, std::optional<std::int32_t> last_meter_value, std::optional<double> current_power_w,
    std::optional<std::int32_t> current_soc) {
    auto& transactions = repositories_->transactions();
    auto updated =
        co_await transactions.update_meter_data(transaction_id, last_meter_value, current_power_w, current_soc);
    if (!updated) co_return std::unexpected(std::move(updated.error()));
    co_return co_await transactions.find_by_id(transaction_id);
}

AsyncResult<std::optional<Transaction>> ChargePointService::get_active_transaction_for_connector(
    std::string charge_point_id, std::uint32_t connector_id) {
    co_return co_await repositories_->transactions().find_active_for_connector(std::move(charge_point_id),
                                                                               connector_id);
}

AsyncResult<std::optional<Transaction>> ChargePointService::get_transaction(std::int32_t transaction_id) {
    co_return co_await repositories_->transactions().find_by_id(transaction_id);
}

}  // namespace velkora::app
