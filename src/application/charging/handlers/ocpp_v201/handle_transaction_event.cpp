#include "application/charging/commands/command_sender.hpp"
#include "application/charging/handlers/ocpp_v16/charging_limit.hpp"
#include "application/charging/handlers/ocpp_v16/meter_readings.hpp"
#include "application/charging/handlers/ocpp_v201/transaction_event.hpp"
#include "application/charging/services/charge_point.hpp"
#include "application/events/event_bus.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

namespace velkora::app::v201 {

using v16::saturating_int32;

namespace asio = boost::asio;

namespace {

constexpr std::string_view kFailure = "V201: Failed to parse TransactionEvent";

// Asks the station to end a transaction whose limit is reached. Runs on its own: the station's
// answer arrives through the same connection whose frame handling started it. Whatever the
// station answers, the transaction ends with its TransactionEvent Ended.
asio::awaitable<void> send_limit_stop(std::shared_ptr<CommandSender> sender, std::string charge_point_id,
                                      std::string station_transaction_id) {
    // Named: g++ 12 cannot keep a string literal argument alive across this co_await.
    std::string action = "RequestStopTransaction";
    Json payload = {{"transactionId", std::move(station_transaction_id)}};
    auto answer = co_await sender->send_command(charge_point_id, std::move(action), std::move(payload));
    if (!answer) {
        kLog.with(log::Level::error, "V201: Failed to send RequestStopTransaction",
                  {{"charge_point_id", charge_point_id}, {"error", answer.error().message()}});
    }
}

}  // namespace

Json build_response(std::optional<msg::AuthorizationStatusEnum> status) {
    if (!status) return Json::object();
    return msg::to_json(msg::TransactionEventResponse{.id_token_info = msg::IdTokenInfo{.status = *status}});
}

boost::asio::awaitable<CallAnswer> handle_transaction_event(OcppHandlerV201& handler, const Json& payload) {
    auto request = read_request<msg::TransactionEventRequest>(handler, payload, kFailure);
    if (!request) co_return std::unexpected(std::move(request.error()));
    auto timestamp = read_time("timestamp", request->timestamp);
    if (!timestamp) co_return std::unexpected(refuse_payload(handler, kFailure, std::move(timestamp.error())));
    std::uint32_t evse_id = 1;
    if (request->evse) {
        auto id = read_id("evse.id", request->evse->id);
        if (!id) co_return std::unexpected(refuse_payload(handler, kFailure, std::move(id.error())));
        evse_id = static_cast<std::uint32_t>(*id);
    }
    const auto meter_values = request->meter_value ? std::span<const msg::MeterValue>(*request->meter_value)
                                                   : std::span<const msg::MeterValue>{};
    for (std::size_t i = 0; i < meter_values.size(); ++i) {
        auto time = read_time(fmt::format("meterValue[{}].timestamp", i), meter_values[i].timestamp);
        if (!time) co_return std::unexpected(refuse_payload(handler, kFailure, std::move(time.error())));
    }

    const TransactionEventFacts facts{.request = *request,
                                      .timestamp = *timestamp,
                                      .evse_id = evse_id,
                                      .id_token = request->id_token ? request->id_token->id_token : std::string(),
                                      .readings = extract_meter_readings(meter_values)};
    kLog.with(log::Level::info, "V201 TransactionEvent",
              {{"charge_point_id", handler.charge_point_id()},
               {"event_type", msg::to_string(request->event_type)},
               {"transaction_id", facts.station_transaction_id()},
               {"trigger_reason", msg::to_string(request->trigger_reason)},
               {"evse_id", evse_id}});

    switch (request->event_type) {
        case msg::TransactionEventEnum::Started: co_return co_await handle_started(handler, facts);
        case msg::TransactionEventEnum::Updated: co_return co_await handle_updated(handler, facts);
        case msg::TransactionEventEnum::Ended: co_return co_await handle_ended(handler, facts);
    }
    co_return Json::object();
}

asio::awaitable<Json> handle_started(OcppHandlerV201& handler, const TransactionEventFacts& facts) {
    auto& service = handler.charge_points();
    const std::int32_t meter_start = saturating_int32(facts.readings.energy_wh).value_or(0);
    // A session started without a token is not authorized (the station let it start).
    if (!facts.id_token.empty()) {
        auto authorized = co_await service.authorize(facts.id_token);
        if (!authorized || !*authorized) co_return build_response(msg::AuthorizationStatusEnum::Invalid);
    }

    std::string id_tag = facts.id_token.empty() ? std::string("unknown") : facts.id_token;
    auto started =
        co_await service.start_transaction(handler.charge_point_id(), facts.evse_id, std::move(id_tag), meter_start);
    if (!started) {
        kLog.with(log::Level::error, "V201: Failed to start transaction",
                  {{"charge_point_id", handler.charge_point_id()}, {"error", started.error().display()}});
        co_return build_response(msg::AuthorizationStatusEnum::Invalid);
    }

    // A remote stop names the transaction by the station's own id.
    service.remember_station_transaction_id(started->id, facts.station_transaction_id());
    handler.events().publish(TransactionStartedEvent{.charge_point_id = handler.charge_point_id(),
                                                     .connector_id = facts.evse_id,
                                                     .transaction_id = started->id,
                                                     .id_tag = facts.id_token,
                                                     .meter_start = meter_start,
                                                     .timestamp = facts.timestamp,
                                                     .external_order_id = started->external_order_id});
    co_return build_response(msg::AuthorizationStatusEnum::Accepted);
}

asio::awaitable<Json> handle_updated(OcppHandlerV201& handler, const TransactionEventFacts& facts) {
    auto& service = handler.charge_points();
    const std::string& cp = handler.charge_point_id();
    auto found = co_await service.get_active_transaction_for_connector(cp, facts.evse_id);
    if (!found) {
        kLog.with(log::Level::error, "V201: Failed to look up transaction for Updated event",
                  {{"charge_point_id", cp}, {"error", found.error().display()}});
        co_return Json::object();
    }
    if (!*found) {
        kLog.with(
            log::Level::warn, "V201: No active transaction found for Updated event",
            {{"charge_point_id", cp}, {"v201_tx_id", facts.station_transaction_id()}, {"evse_id", facts.evse_id}});
        co_return Json::object();
    }
    const auto transaction = std::move(**found);
    // Learnt again here after a restart, which forgets it.
    service.remember_station_transaction_id(transaction.id, facts.station_transaction_id());
    const auto& readings = facts.readings;
    const auto stored = co_await service.update_transaction_meter_data(
        transaction.id, saturating_int32(readings.energy_wh), readings.power_w, saturating_int32(readings.soc));
    (void)stored;

    // The limit is judged on the readings as stored, read back.
    auto current = co_await service.get_active_transaction_for_connector(cp, facts.evse_id);
    // No at-most-once guard here: every Updated over the limit asks again until the station ends it.
    if (current && *current && charging_limit_reached(**current)) {
        kLog.with(log::Level::warn, "V201: Charging limit reached! Sending RequestStopTransaction.",
                  {{"charge_point_id", cp},
                   {"transaction_id", (*current)->id},
                   {"limit_type", limit_type_log_name(*(*current)->limit_type)},
                   {"limit_value", *(*current)->limit_value}});
        asio::co_spawn(co_await asio::this_coro::executor,
                       send_limit_stop(handler.commands(), cp, facts.station_transaction_id()), asio::detached);
    }

    handler.events().publish(MeterValuesEvent{
        .charge_point_id = cp,
        .connector_id = facts.evse_id,
        .transaction_id = transaction.id,
        .energy_wh = readings.energy_wh,
        .energy_consumed_wh =
            readings.energy_wh ? std::optional<double>(*readings.energy_wh - transaction.meter_start) : std::nullopt,
        .power_w = readings.power_w,
        .soc = readings.soc,
        .timestamp = facts.timestamp,
        .external_order_id = transaction.external_order_id});
    co_return Json::object();
}

}  // namespace velkora::app::v201
