// Remote start and stop, reset, unlock, availability, trigger, cache, data transfer and
// transaction status.
#include "application/charging/commands/dispatcher.hpp"
#include "application/charging/services/charge_point.hpp"
#include "application/charging/services/remote_control.hpp"
#include "interfaces/http/modules/commands/dto.hpp"
#include "interfaces/http/modules/commands/handler_support.hpp"
#include "shared/logging/log.hpp"
#include "shared/text/plain_number.hpp"

#include <array>
#include <utility>

namespace velkora::http::commands {

namespace {

// Used by remote_start to record a limit that went along with an accepted start.
const log::Logger kRemoteLog("commands");

using shared::plain_number;

// The lower-cased trigger names and the message each selects.
constexpr std::array<std::pair<std::string_view, app::RequestedMessage>, 6> kTriggers{{
    {"bootnotification", app::RequestedMessage::BootNotification},
    {"diagnosticsstatusnotification", app::RequestedMessage::DiagnosticsStatusNotification},
    {"firmwarestatusnotification", app::RequestedMessage::FirmwareStatusNotification},
    {"heartbeat", app::RequestedMessage::Heartbeat},
    {"metervalues", app::RequestedMessage::MeterValues},
    {"statusnotification", app::RequestedMessage::StatusNotification},
}};

// Checks the connector and the limit first, then lets RemoteControl carry out the start together
// with the limit. The limit travels inside the start request, not in a later call, so this handler
// has no step of its own between the station's acceptance and the limit.
Reply remote_start(const CommandAppState& state, Request& request) {
    auto command = command_with_body<RemoteStartRequest>(state, request);
    if (!command) co_return std::move(command.error());
    // The names bind by reference into command, which stays in the coroutine frame, so cp and body
    // remain valid after the co_await and are used again by the log line.
    auto& [cp, body] = *command;
    // An omitted connector stays omitted. 2147483647 still passes, 2147483648 gives a 400.
    auto connector = wire_connector_id(body.connector_id);
    if (!connector) co_return std::move(connector.error());

    // A limit that cannot be understood is refused: dropping it would let the session run
    // without the limit the operator asked for.
    std::optional<domain::LimitType> limit_type;
    // Entered when at least one half of the limit is present, so the inner test catches exactly
    // the case of one without the other. Presence is what counts: a limit_value of 0 is still a
    // given value.
    if (body.limit_type || body.limit_value) {
        if (!body.limit_type || !body.limit_value) {
            co_return bad_request("limit_type and limit_value must be given together");
        }
        // Safe to dereference because the pair test has passed. An unknown word gives an empty
        // result and a 400, so past this block limit_type is set exactly when a complete limit was
        // sent.
        limit_type = domain::parse_limit_type(*body.limit_type);
        if (!limit_type) co_return bad_request("limit_type must be 'energy', 'amount' or 'soc'");
    }

    // The two connector fields differ when the caller names none: connector_id stays unset for the
    // station, while limit_connector falls back to 1, so that the limit has a connector to belong
    // to. With connector 2 in the body both are 2. The id and the tag are copied, since cp is
    // needed again later.
    app::RemoteStart start{.charge_point_id = cp,
                           .id_tag = body.id_tag,
                           .connector_id = *connector,
                           .limit_connector = body.connector_id.value_or(1)};
    // external_order_id is carried inside the limit, so a start without a limit does not pass it
    // on.
    if (limit_type) start.limit = app::PendingChargingLimit{*limit_type, *body.limit_value, body.external_order_id};
    // Both values are saved before start is moved into the call below; reading them from start
    // afterwards would rely on a moved-from object.
    const bool limited = start.limit.has_value();
    const std::uint32_t limit_connector = start.limit_connector;
    // Built anew for each request. The transaction service is lent as a raw pointer, and the
    // shared_ptr in state keeps the ownership.
    app::RemoteControl remote(*state.dispatcher, state.charge_point_service->limits(), state.transactions.get());
    auto status = co_await remote.start(std::move(start));
    if (!status) co_return command_failure(status.error());
    // A refusal by the station is a completed command, so it answers 200 with the station's status
    // and a message. Returning here also keeps the log line below for accepted starts.
    if (!app::RemoteControl::accepted(*status)) co_return ok(CommandResponse{*status, "Remote start rejected by charge point"});
    if (limited) {
        // Reads the limit from the body, not from start, which has been moved away. The type
        // appears in the caller's own spelling.
        kRemoteLog.info("Set pending charging limit for {}:{} - {} = {}", cp, limit_connector, *body.limit_type,
                        plain_number(*body.limit_value));
    }
    co_return ok(CommandResponse{*status, "Remote start accepted"});
}

// Goes through RemoteControl instead of calling the dispatcher directly, because a stop also
// involves the transaction service handed over here. The transaction id is passed on as received,
// with no check in this handler.
Reply remote_stop(const CommandAppState& state, Request& request) {
    auto command = command_with_body<RemoteStopRequest>(state, request);
    if (!command) co_return std::move(command.error());
    app::RemoteControl remote(*state.dispatcher, state.charge_point_service->limits(), state.transactions.get());
    auto status = co_await remote.stop(command->charge_point_id, command->body.transaction_id);
    if (!status) co_return command_failure(status.error());
    // Uses the same acceptance test as remote_start, so the two handlers agree on which statuses
    // count as accepted.
    if (!app::RemoteControl::accepted(*status))
        co_return ok(CommandResponse{*status, "Remote stop rejected by charge point"});
    co_return ok(CommandResponse{*status, "Remote stop accepted"});
}

// Turns the reset word into the dispatcher's flag; the case of the word does not matter.
Reply reset_charge_point(const CommandAppState& state, Request& request) {
    auto command = command_with_body<ResetRequest>(state, request);
    if (!command) co_return std::move(command.error());
    const auto type = lower_ascii(command->body.type);
    // Any other word would silently mean a soft reset.
    if (type != "hard" && type != "soft") {
        // Echoes the word as the caller wrote it, not the lower-cased copy.
        co_return bad_request(fmt::format("Unknown reset type: {}", command->body.type));
    }
    // The flag is true for a hard reset: "Hard" becomes "hard" and sends true, "SOFT" becomes
    // "soft" and sends false. The check above guarantees that false can only mean soft.
    auto status = co_await state.dispatcher->reset(command->charge_point_id, type == "hard");
    if (!status) co_return command_failure(status.error());
    const char* message = mentions(*status, "Accepted") ? "Reset accepted" : "Reset rejected by charge point";
    co_return ok(CommandResponse{*status, message});
}

// The connector id is narrowed to the signed wire type before the command is sent, and an id that
// does not fit ends the request with a 400.
Reply unlock(const CommandAppState& state, Request& request) {
    auto command = command_with_body<UnlockConnectorRequest>(state, request);
    if (!command) co_return std::move(command.error());
    auto connector = wire_connector_id(command->body.connector_id);
    if (!connector) co_return std::move(connector.error());
    auto status = co_await state.dispatcher->unlock_connector(command->charge_point_id, *connector);
    if (!status) co_return command_failure(status.error());
    // Success is reported here with the word "Unlocked", not "Accepted". The match is on the whole
    // word, so "UnlockFailed" does not count as a success.
    const char* message = mentions(*status, "Unlocked") ? "Connector unlocked" : "Unlock failed";
    co_return ok(CommandResponse{*status, message});
}

// The connector is checked before the type, so a request with both wrong is told about the
// connector only.
Reply change_avail(const CommandAppState& state, Request& request) {
    auto command = command_with_body<ChangeAvailabilityRequest>(state, request);
    if (!command) co_return std::move(command.error());
    auto connector = wire_connector_id(command->body.connector_id);
    if (!connector) co_return std::move(connector.error());
    const auto type = lower_ascii(command->body.type);
    if (type != "operative" && type != "inoperative") {
        co_return bad_request(fmt::format("Unknown availability type: {}", command->body.type));
    }
    // The flag means inoperative: "Inoperative" sends true and "Operative" sends false. Swapping
    // the comparison would take connectors out of service when the caller wants them back.
    auto status =
        co_await state.dispatcher->change_availability(command->charge_point_id, *connector, type == "inoperative");
    if (!status) co_return command_failure(status.error());
    // "Scheduled" is neither a success nor a refusal: in OCPP the station has agreed but applies
    // the change later, once a running transaction ends. It therefore gets its own message.
    const char* message = mentions(*status, "Accepted")    ? "Availability changed"
                          : mentions(*status, "Scheduled") ? "Availability change scheduled"
                                                           : "Availability change rejected";
    co_return ok(CommandResponse{*status, message});
}

// Maps the message name through kTriggers, then checks the connector, so an unknown name is
// reported before a connector id that is too large.
Reply trigger_msg(const CommandAppState& state, Request& request) {
    auto command = command_with_body<TriggerMessageRequest>(state, request);
    if (!command) co_return std::move(command.error());
    const auto name = lower_ascii(command->body.message);
    std::optional<app::RequestedMessage> trigger;
    // The words in the table are lower case and distinct, so at most one entry matches and the
    // loop needs no early exit. "StatusNotification" is lowered to "statusnotification" and
    // selects the last entry. A new entry must be written in lower case or it can never match.
    for (const auto& [word, message] : kTriggers) {
        if (name == word) trigger = message;
    }
    // Still empty after the loop means that no word matched; this return is what makes the
    // dereference of trigger below valid.
    if (!trigger) co_return bad_request(fmt::format("Unknown message trigger: {}", command->body.message));
    auto connector = wire_connector_id(command->body.connector_id);
    if (!connector) co_return std::move(connector.error());
    auto status = co_await state.dispatcher->trigger_message(command->charge_point_id, *trigger, *connector);
    if (!status) co_return command_failure(status.error());
    // A station that does not support the requested message is told apart from one that refuses
    // it; any status with neither word falls to the last text.
    const char* message = mentions(*status, "Accepted")         ? "Trigger message accepted"
                          : mentions(*status, "NotImplemented") ? "Not implemented by charge point"
                                                                : "Trigger message rejected";
    co_return ok(CommandResponse{*status, message});
}

Reply clear_auth_cache(const CommandAppState& state, Request& request) {
    // This command takes no body, so only the path and the live session are checked.
    auto cp = connected_station(state, request);
    if (!cp) co_return std::move(cp.error());
    auto status = co_await state.dispatcher->clear_cache(*cp);
    if (!status) co_return command_failure(status.error());
    co_return ok(CommandResponse{*status, "Authorization cache cleared"});
}

// Passes the vendor's fields through without interpreting them, and hands back the station's
// status and data in the same way. The strings are moved out of the body, so it must not be read
// after the call.
Reply data_transfer_handler(const CommandAppState& state, Request& request) {
    auto command = command_with_body<DataTransferRequest>(state, request);
    if (!command) co_return std::move(command.error());
    auto& body = command->body;
    auto result = co_await state.dispatcher->data_transfer(command->charge_point_id, std::move(body.vendor_id),
                                                            std::move(body.message_id), std::move(body.data));
    if (!result) co_return command_failure(result.error());
    co_return ok(DataTransferResponse{std::move(result->status), std::move(result->data)});
}

// Asks the station itself through the dispatcher; the transaction service in state is not
// consulted.
Reply get_transaction_status(const CommandAppState& state, Request& request) {
    auto command = command_with_body<GetTransactionStatusRequest>(state, request);
    if (!command) co_return std::move(command.error());
    auto result = co_await state.dispatcher->get_transaction_status(command->charge_point_id,
                                                                     std::move(command->body.transaction_id));
    if (!result) co_return command_failure(result.error());
    // Both answers come from one reply of the station, so they describe the same moment.
    co_return ok(GetTransactionStatusResponse{result->ongoing_indicator, result->messages_in_queue});
}

}  // namespace

// Gives the router its way to the handlers above, which are not visible outside this source file.
// The paths share the {charge_point_id} segment, whose name must stay equal to the one path_text
// looks up in the request helpers.
std::vector<RouteDecl<CommandAppState>> remote_control_routes() {
    using namespace openapi;
    // The routes that act on a station need charge_points_write. transaction-status is a POST
    // because it carries a body, yet it changes nothing and so asks for transactions_read only.
    // Most entries take the default documented errors of answers(); trigger-message passes its own
    // list, which replaces the default, and so repeats the 404. clear-cache names no request
    // record, in line with its handler.
    return {
        {.method = "POST", .path = "/api/v1/charge-points/{charge_point_id}/remote-start", .scope = scope::charge_points_write,
         .handler = &remote_start,
         .doc = {.tag = kTag, .operation_id = "remote_start", .path_params = {station()}, .request = "RemoteStartRequest",
                 .responses = answers("CommandResponse")}},
        {.method = "POST", .path = "/api/v1/charge-points/{charge_point_id}/remote-stop", .scope = scope::charge_points_write,
         .handler = &remote_stop,
         .doc = {.tag = kTag, .operation_id = "remote_stop", .path_params = {station()}, .request = "RemoteStopRequest",
                 .responses = answers("CommandResponse")}},
        {.method = "POST", .path = "/api/v1/charge-points/{charge_point_id}/reset", .scope = scope::charge_points_write,
         .handler = &reset_charge_point,
         .doc = {.tag = kTag, .operation_id = "reset_charge_point", .path_params = {station()},
                 .request = "ResetRequest", .responses = answers("CommandResponse")}},
        {.method = "POST", .path = "/api/v1/charge-points/{charge_point_id}/unlock-connector",
         .scope = scope::charge_points_write, .handler = &unlock,
         .doc = {.tag = kTag, .operation_id = "unlock", .path_params = {station()},
                 .request = "UnlockConnectorRequest", .responses = answers("CommandResponse")}},
        {.method = "POST", .path = "/api/v1/charge-points/{charge_point_id}/change-availability",
         .scope = scope::charge_points_write, .handler = &change_avail,
         .doc = {.tag = kTag, .operation_id = "change_avail", .path_params = {station()},
                 .request = "ChangeAvailabilityRequest", .responses = answers("CommandResponse")}},
        {.method = "POST", .path = "/api/v1/charge-points/{charge_point_id}/trigger-message",
         .scope = scope::charge_points_write, .handler = &trigger_msg,
         .doc = {.tag = kTag, .operation_id = "trigger_msg", .path_params = {station()},
                 .request = "TriggerMessageRequest",
                 .responses = answers("CommandResponse", "Result",
                                      {{"400", "Unknown message type", {}}, {"404", "Not connected", {}}})}},
        {.method = "POST", .path = "/api/v1/charge-points/{charge_point_id}/clear-cache",
         .scope = scope::charge_points_write, .handler = &clear_auth_cache,
         .doc = {.tag = kTag, .operation_id = "clear_auth_cache", .path_params = {station()},
                 .responses = answers("CommandResponse")}},
        {.method = "POST", .path = "/api/v1/charge-points/{charge_point_id}/data-transfer",
         .scope = scope::charge_points_write, .handler = &data_transfer_handler,
         .doc = {.tag = kTag, .operation_id = "data_transfer_handler", .path_params = {station()},
                 .request = "DataTransferRequest", .responses = answers("DataTransferResponse")}},
        {.method = "POST", .path = "/api/v1/charge-points/{charge_point_id}/transaction-status",
         .scope = scope::transactions_read, .handler = &get_transaction_status,
         .doc = {.tag = kTag, .operation_id = "get_transaction_status",
                 .summary = "Ask the charge point whether a transaction is ongoing and if messages are queued.",
                 .path_params = {station()}, .request = "GetTransactionStatusRequest",
                 .responses = answers("GetTransactionStatusResponse", "Transaction status")}},
    };
}

}  // namespace velkora::http::commands
