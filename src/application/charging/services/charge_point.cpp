#include "application/charging/services/charge_point.hpp"

#include "domain/repositories/repository_provider.hpp"
#include "shared/logging/log.hpp"

#include <fmt/format.h>

namespace velkora::app {

namespace asio = boost::asio;
using domain::ChargePoint;
using domain::Transaction;

namespace {
const log::Logger kChargePointLog("charging");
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
    auto entry = take_pending_entry(charge_point_id, connector_id);
    if (!entry) return std::nullopt;
    return std::move(entry->limit);
}

std::optional<ChargePointService::PendingEntry> ChargePointService::take_pending_entry(
    const std::string& charge_point_id, std::uint32_t connector_id) {
    auto entry = pending_limits_.erase(StationKey<std::uint32_t>{charge_point_id, connector_id});
    if (!entry) return std::nullopt;
    if (std::chrono::steady_clock::now() - entry->set_at > settings_.pending_limit_lifetime) {
        kChargePointLog.with(log::Level::info, "Pending charging limit lapsed",
                             {{"charge_point_id", charge_point_id}, {"connector_id", connector_id}});
        return std::nullopt;
    }
    return entry;
}

void ChargePointService::put_back_pending_entry(const std::string& charge_point_id, std::uint32_t connector_id,
                                                PendingEntry entry) {
    // Ticket 0: with_entry just made the entry, no other limit was armed meanwhile.
    pending_limits_.with_entry({charge_point_id, connector_id}, [&](PendingEntry& e) {
        if (e.ticket == 0) e = std::move(entry);
    });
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

    kChargePointLog.with(log::Level::info, "Charge point registered",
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
    const auto warn_once = [&] {
        const auto connection = settings_.connection_of ? settings_.connection_of(charge_point_id).value_or(0) : 0;
        return connector_limit_warned_.insert_or_assign(charge_point_id, connection) != connection;
    };
    if (*stored == domain::ConnectorStatusWrite::over_limit && warn_once()) {
        kChargePointLog.with(log::Level::warn, "Connector limit reached; status not stored",
                             {{"charge_point_id", charge_point_id},
                              {"connector_id", connector_id},
                              {"max_connectors", settings_.max_connectors_per_station}});
    }
    co_return shared::Result<void>{};
}

AsyncResult<std::optional<domain::IdTagStatus>> ChargePointService::get_auth_status(std::string id_tag) {
    co_return co_await repositories_->id_tags().get_auth_status(std::move(id_tag));
}

AsyncResult<std::optional<std::string>> ChargePointService::get_parent_id_tag(std::string id_tag) {
    co_return co_await repositories_->id_tags().get_parent_id_tag(std::move(id_tag));
}

AsyncResult<StartedTransaction> ChargePointService::start_transaction(TransactionStart start) {
    const std::string charge_point_id = start.charge_point_id;
    const std::uint32_t connector_id = start.connector_id;
    // Taken before the start is stored: a start that fails in storage consumes the limit.
    auto pending = take_pending_entry(charge_point_id, connector_id);
    domain::StartRequest request{.charge_point_id = std::move(start.charge_point_id),
                                 .connector_id = static_cast<std::int32_t>(connector_id),
                                 .id_tag = start.id_tag,
                                 .check_id_tag = start.check_id_tag,
                                 .meter_start = start.meter_start,
                                 .station_transaction_id = std::move(start.station_transaction_id)};
    if (pending) {
        request.limit_type = pending->limit.limit_type;
        request.limit_value = pending->limit.limit_value;
        request.external_order_id = pending->limit.external_order_id;
    }
    auto stored = co_await repositories_->transactions().start(std::move(request));
    if (!stored) co_return std::unexpected(std::move(stored.error()));

    if (stored->tag_registration_tried) {
        kChargePointLog.with(log::Level::info, "Auto-registering unknown id_tag", {{"id_tag", start.id_tag}});
    }
    // A refused or repeated start began no new session: the limit waits for the next one.
    if (stored->result != domain::StartResult::started) {
        if (pending) put_back_pending_entry(charge_point_id, connector_id, std::move(*pending));
        co_return StartedTransaction{stored->result, std::move(stored->transaction)};
    }
    const auto& transaction = stored->transaction;
    if (pending) {
        kChargePointLog.with(log::Level::info, "Applying pending charging limit",
                             {{"transaction_id", transaction.id},
                              {"limit.limit_type", domain::to_string(pending->limit.limit_type)},
                              {"limit.limit_value", pending->limit.limit_value}});
    }
    kChargePointLog.with(log::Level::info, "Transaction started",
                         {{"transaction_id", transaction.id},
                          {"charge_point_id", transaction.charge_point_id},
                          {"connector_id", transaction.connector_id},
                          {"id_tag", transaction.id_tag}});
    co_return StartedTransaction{stored->result, std::move(stored->transaction)};
}

AsyncResult<std::optional<Transaction>> ChargePointService::update_transaction_meter_data(
    std::int32_t transaction_id, std::optional<std::int32_t> last_meter_value, std::optional<double> current_power_w,
    std::optional<std::int32_t> current_soc) {
    domain::MeterReading reading{last_meter_value, current_power_w, current_soc};
    auto stored = co_await repositories_->transactions().record_meter_data(transaction_id, std::move(reading));
    if (!stored) co_return std::unexpected(std::move(stored.error()));
    co_return std::optional<Transaction>(std::move(*stored));
}

AsyncResult<std::optional<Transaction>> ChargePointService::update_active_meter_data(
    std::string charge_point_id, std::uint32_t connector_id, std::optional<std::int32_t> last_meter_value,
    std::optional<double> current_power_w, std::optional<std::int32_t> current_soc,
    std::optional<std::string> station_transaction_id) {
    domain::MeterReading reading{last_meter_value, current_power_w, current_soc};
    co_return co_await repositories_->transactions().record_active_meter_data(
        std::move(charge_point_id), connector_id, std::move(reading), std::move(station_transaction_id));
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
