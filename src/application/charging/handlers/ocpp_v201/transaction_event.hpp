#pragma once
// TransactionEvent, shared by its Started/Updated and Ended handlers. A 2.0.1 transaction is
// found as the Active transaction of the charge point and EVSE; the station's own transaction id
// is stored with it, so a repeated Started finds its row and a remote stop can name it.
#include "application/charging/handlers/ocpp_v201/actions.hpp"
#include "application/charging/handlers/ocpp_v201/meter_readings.hpp"
#include "domain/storage/id_tags.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace velkora::app::v201 {

// What every TransactionEvent gives its handlers, read and checked once.
struct TransactionEventFacts {
    const msg::TransactionEventRequest& request;
    UtcTime timestamp;          // the request's
    std::uint32_t evse_id = 1;  // `evse.id`, 1 without `evse`: the connector the transaction lives on
    std::string id_token;       // `idToken.idToken`, empty without `idToken`
    MeterReadings readings;

    const std::string& station_transaction_id() const { return request.transaction_info.transaction_id; }
};

// Only `idTokenInfo.status` is ever answered; no status gives `{}`.
msg::TransactionEventResponse build_response(std::optional<msg::AuthorizationStatusEnum> status);

// A refusal when storage failed: the station sends the event again.
using EventAnswer = boost::asio::awaitable<Reply<msg::TransactionEventResponse>>;
// `{}`, or with a token in the request its `idTokenInfo`: the standard answers every event that
// carries one. `checked`: the token's check made already with the event's writes.
EventAnswer token_answer(Handler& handler, const TransactionEventFacts& facts,
                         const std::optional<domain::SessionTagCheck>& checked);
EventAnswer handle_started(Handler& handler, const TransactionEventFacts& facts);
EventAnswer handle_updated(Handler& handler, const TransactionEventFacts& facts);
EventAnswer handle_ended(Handler& handler, const TransactionEventFacts& facts);

}  // namespace velkora::app::v201
