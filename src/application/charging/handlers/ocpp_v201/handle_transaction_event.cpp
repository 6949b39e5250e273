#include "application/charging/commands/command_sender.hpp"
#include "application/charging/handlers/charging_limit.hpp"
#include "application/charging/handlers/ocpp_v201/transaction_event.hpp"
#include "application/charging/services/charge_point.hpp"
#include "application/events/event_bus.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

namespace velkora::app::v201 {

namespace asio = boost::asio;

namespace {

namespace sessions = domain::storage::transactions;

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

// The token's status as a start judges it: an unknown token is added as Accepted, a stored one
// that is not valid now is Invalid, and so is a token that could not be checked for another
// reason than storage (none then). A token checked already (with the readings) is only judged.
asio::awaitable<std::optional<msg::AuthorizationStatusEnum>> session_token_status(
    Handler& handler, const TransactionEventFacts& facts, const std::optional<domain::SessionTagCheck>& done) {
    const std::string& id_token = facts.id_token;
    if (id_token.empty()) co_return msg::AuthorizationStatusEnum::Accepted;
    if (done) {
        co_return TagLookup::session_tag_accepted(id_token, *done) ? msg::AuthorizationStatusEnum::Accepted
                                                                  : msg::AuthorizationStatusEnum::Invalid;
    }
    auto checked = co_await handler.charge_points().tags().check_session_tag(id_token);
    if (!checked) {
        kLog.with(log::Level::error,
                  facts.request.event_type == msg::TransactionEventEnum::Ended
                      ? "V201: Failed to check id token for Ended event"
                      : "V201: Failed to check id token for Updated event",
                  {{"charge_point_id", handler.charge_point_id()}, {"error", checked.error().display()}});
        if (checked.error().is_storage_error()) co_return std::nullopt;
        co_return msg::AuthorizationStatusEnum::Invalid;
    }
    co_return *checked ? msg::AuthorizationStatusEnum::Accepted : msg::AuthorizationStatusEnum::Invalid;
}

}  // namespace

msg::TransactionEventResponse build_response(std::optional<msg::AuthorizationStatusEnum> status) {
    if (!status) return {};
    return msg::TransactionEventResponse{.id_token_info = msg::IdTokenInfo{.status = *status}};
}

Answer<msg::TransactionEventRequest> handle_transaction_event(Handler& handler, const msg::TransactionEventRequest& request) {
    // The EVSE id was range checked on reading.
    const std::uint32_t evse_id = request.evse ? static_cast<std::uint32_t>(request.evse->id) : 1;
    const auto meter_values = request.meter_value ? std::span<const msg::MeterValue>(*request.meter_value)
                                                  : std::span<const msg::MeterValue>{};

    const TransactionEventFacts facts{.request = request,
                                      .timestamp = request.timestamp.instant(),
                                      .evse_id = evse_id,
                                      .id_token = request.id_token ? request.id_token->id_token : std::string(),
                                      .readings = extract_meter_readings(meter_values)};
    warn_implausible_energy("V201: ", handler.charge_point_id(), facts.readings);
    kLog.with(log::Level::info, "V201 TransactionEvent",
              {{"charge_point_id", handler.charge_point_id()},
               {"event_type", msg::to_string(request.event_type)},
               {"transaction_id", facts.station_transaction_id()},
               {"trigger_reason", msg::to_string(request.trigger_reason)},
               {"evse_id", evse_id}});

    switch (request.event_type) {
        case msg::TransactionEventEnum::Started: {
            auto answer = co_await handle_started(handler, facts);
            co_return answer;
        }
        case msg::TransactionEventEnum::Updated: {
            auto answer = co_await handle_updated(handler, facts);
            co_return answer;
        }
        case msg::TransactionEventEnum::Ended: {
            auto answer = co_await handle_ended(handler, facts);
            co_return answer;
        }
    }
    co_return msg::TransactionEventResponse{};
}

EventAnswer handle_started(Handler& handler, const TransactionEventFacts& facts) {
    auto& service = handler.charge_points();
    // The reading from when the session began, else the message's; without either the session's
    // start is its first reading to come.
    const auto reading = facts.readings.stored();
    const auto start_reading = reading.start_wh ? reading.start_wh : reading.last_meter_value;
    const std::int64_t meter_start = start_reading.value_or(0);
    // A session started without a token is not authorized (the station let it start). The check
    // and the start commit together; the station's id makes a repeated Started find its row.
    // Named: g++ 12 destroys temporaries passed to a coroutine twice.
    TransactionStart start{.charge_point_id = handler.charge_point_id(),
                           .connector_id = facts.evse_id,
                           .id_tag = facts.id_token.empty() ? std::string("unknown") : facts.id_token,
                           .check_id_tag = !facts.id_token.empty(),
                           .meter_start = meter_start,
                           .start_reading_pending = !start_reading,
                           .station_transaction_id = facts.station_transaction_id()};
    auto started = co_await service.transactions().start_transaction(std::move(start));
    if (!started) {
        kLog.with(log::Level::error, "V201: Failed to start transaction",
                  {{"charge_point_id", handler.charge_point_id()}, {"error", started.error().display()}});
        // Not stored is no verdict on the token: the station sends the event again.
        if (started.error().is_storage_error()) co_return std::unexpected(storage_refusal());
        co_return build_response(msg::AuthorizationStatusEnum::Invalid);
    }
    if (started->result == domain::StartResult::refused) co_return build_response(msg::AuthorizationStatusEnum::Invalid);
    // The same session reported again: stored once, announced once.
    if (started->result == domain::StartResult::repeated) co_return build_response(msg::AuthorizationStatusEnum::Accepted);

    handler.events().publish(TransactionStartedEvent{.charge_point_id = handler.charge_point_id(),
                                                     .connector_id = facts.evse_id,
                                                     .transaction_id = started->transaction.id,
                                                     .id_tag = facts.id_token,
                                                     .meter_start = meter_start,
                                                     .timestamp = facts.timestamp,
                                                     .external_order_id = started->transaction.external_order_id});
    co_return build_response(msg::AuthorizationStatusEnum::Accepted);
}

namespace {

// The readings of an Updated event stored and announced, and a limit reached acted on. A token
// that comes with them is checked in the same commit; `token_checked` holds that check. False
// when the readings could not be stored for a storage failure (nothing is announced then).
asio::awaitable<bool> record_updated(Handler& handler, const TransactionEventFacts& facts,
                                     std::optional<domain::SessionTagCheck>& token_checked) {
    auto& service = handler.charge_points();
    const std::string& cp = handler.charge_point_id();
    const auto& readings = facts.readings;
    const domain::MeterReading reading = readings.stored();
    // One statement stores the readings on the EVSE's Active transaction and reads it back; the
    // station's id is kept on a transaction stored without one. A token's check joins that job,
    // so the answer waits for one commit.
    shared::Result<std::optional<domain::Transaction>> stored = std::nullopt;
    if (!facts.id_token.empty()) {
        std::optional<std::string> station_transaction_id = facts.station_transaction_id();
        std::string id_token = facts.id_token;
        auto both = co_await service.transactions().store().run<sessions::RecordActiveMeterDataCheckingTag>(
            cp, facts.evse_id, reading, std::move(station_transaction_id), std::move(id_token));
        if (both) {
            stored = std::move(both->transaction);
            token_checked = both->tag;
        }
    }
    // Without a token, or when the joint job failed (its work undone): the readings alone here and
    // the token's check alone after, each with its own failure, as two jobs always did.
    if (!token_checked) {
        std::optional<std::string> station_transaction_id = facts.station_transaction_id();
        stored = co_await service.transactions().store().run<sessions::RecordActiveMeterData>(
            cp, facts.evse_id, reading, std::move(station_transaction_id));
    }
    std::optional<domain::Transaction> found;
    bool reading_stored = false;
    if (stored) {
        found = std::move(*stored);
        reading_stored = found.has_value();
    } else {
        kLog.with(log::Level::error, "V201: Failed to update meter data",
                  {{"charge_point_id", cp}, {"evse_id", facts.evse_id}, {"error", stored.error().display()}});
        if (stored.error().is_storage_error()) co_return false;
        // The readings were not stored: the transaction as it stands is judged and announced.
        auto active = co_await service.transactions().store().run<sessions::FindActiveForConnector>(cp, facts.evse_id);
        if (!active) {
            kLog.with(log::Level::error, "V201: Failed to look up transaction for Updated event",
                      {{"charge_point_id", cp}, {"error", active.error().display()}});
            co_return true;
        }
        found = std::move(*active);
    }
    if (!found) {
        kLog.with(
            log::Level::warn, "V201: No active transaction found for Updated event",
            {{"charge_point_id", cp}, {"v201_tx_id", facts.station_transaction_id()}, {"evse_id", facts.evse_id}});
        co_return true;
    }
    const auto& transaction = *found;
    if (reading_stored) warn_reading_below("V201: ", cp, transaction, reading.last_meter_value);

    // No at-most-once guard here: every Updated over the limit asks again until the station ends it.
    if (charging_limit_reached(transaction)) {
        kLog.with(log::Level::warn, "V201: Charging limit reached! Sending RequestStopTransaction.",
                  {{"charge_point_id", cp},
                   {"transaction_id", transaction.id},
                   {"limit_type", limit_type_log_name(*transaction.limit_type)},
                   {"limit_value", *transaction.limit_value}});
        asio::co_spawn(co_await asio::this_coro::executor,
                       send_limit_stop(handler.commands(), cp, facts.station_transaction_id()), asio::detached);
    }

    handler.events().publish(MeterValuesEvent{
        .charge_point_id = cp,
        .connector_id = facts.evse_id,
        .transaction_id = transaction.id,
        .energy_wh = readings.energy_wh,
        .energy_consumed_wh = reading_stored ? consumed_by_reading(transaction, reading.last_meter_value) : std::nullopt,
        .power_w = readings.power_w,
        .soc = readings.soc,
        .timestamp = facts.timestamp,
        .external_order_id = transaction.external_order_id});
    co_return true;
}

}  // namespace

EventAnswer token_answer(Handler& handler, const TransactionEventFacts& facts,
                         const std::optional<domain::SessionTagCheck>& checked) {
    msg::TransactionEventResponse answer;
    if (facts.request.id_token) {
        const auto status = co_await session_token_status(handler, facts, checked);
        if (!status) co_return std::unexpected(storage_refusal());
        answer.id_token_info = msg::IdTokenInfo{.status = *status};
    }
    co_return answer;
}

EventAnswer handle_updated(Handler& handler, const TransactionEventFacts& facts) {
    std::optional<domain::SessionTagCheck> token_checked;
    const bool stored = co_await record_updated(handler, facts, token_checked);
    if (!stored) co_return std::unexpected(storage_refusal());
    // A station that authorizes a running session waits for this status before it delivers energy.
    co_return co_await token_answer(handler, facts, token_checked);
}

}  // namespace velkora::app::v201
