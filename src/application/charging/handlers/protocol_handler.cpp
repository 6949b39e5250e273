/*
 * Takes one received frame to the text to send back. A frame the strict parser refused goes
 * through `repair_frame`, whose result must itself pass the strict parser; after that, repaired
 * and well-formed frames take the same path. A CALL is awaited through `handle_call` and answered
 * under its own id, while a CALLRESULT or CALLERROR goes to the command sender and gets no reply.
 * `unrouted_kind` and `answer_unrouted` settle the answer for an action that no route takes.
 */
#include "application/charging/handlers/protocol_handler.hpp"

#include "application/charging/commands/command_sender.hpp"
#include "shared/logging/log.hpp"
#include "shared/ocpp/action_info.hpp"
#include "shared/ocpp/frame.hpp"
#include "shared/ocpp/mask_secrets.hpp"

#include <nlohmann/json.hpp>

#include <utility>

namespace velkora::app {

using nlohmann::json;
using shared::OcppFrame;

namespace {

// Goes through all entries without stopping at a match, so an action with more than two such
// members can have several entries.
void replace_nulls(std::span<const NullableIntegers> repairs, std::string_view action, json& payload) {
    for (const auto& entry : repairs) {
        if (entry.action != action) continue;
        for (auto member : entry.members) {
            if (member.empty()) continue;
            // Only a member that is present and null changes; an absent one stays absent, so the
            // request's own reading still sees that it is missing.
            if (auto it = payload.find(member); it != payload.end() && it->is_null()) *it = 0;
        }
    }
}

// Missing trailing elements of a station's answer, filled in as a lenient peer means them.
void complete_answer(const ProtocolPolicy& policy, json& frame, std::uint64_t type) {
    // `[3,"a"]` and `[3,"a",null]` both become `[3,"a",{}]`; a payload that is there and not null
    // is kept.
    if (type == OcppFrame::kCallResult) {
        while (frame.size() < 3) frame.push_back(json::object());
        if (frame[2].is_null()) frame[2] = json::object();
    } else if (type == OcppFrame::kCallError && frame.size() >= 2) {
        // Each step adds one element and so leads into the next: `[4,"a"]` grows to
        // `[4,"a","NotImplemented","",{}]`, while `[4,"a","GenericError"]` gets only the
        // description and the details.
        if (frame.size() == 2) {
            log::Logger(policy.log_target)
                .warn("{} {}, defaulting to NotImplemented", policy.texts.missing_error_code,
                      frame[1].dump(-1, ' ', false, json::error_handler_t::replace));
            frame.push_back("NotImplemented");
        }
        if (frame.size() == 3) frame.push_back("");
        if (frame.size() == 4) frame.push_back(json::object());
    }
}

}  // namespace

std::optional<OcppFrame> ProtocolHandler::repair_frame(const ProtocolPolicy& policy, std::string_view text) {
    // The generic reader has no nesting limit of its own; deep input ends the attempt.
    struct TooDeep {};
    // Throwing is how the callback stops the parser at once; returning false would only discard
    // the value and read on.
    const auto limit_depth = [](int depth, json::parse_event_t, json&) {
        if (depth > OcppFrame::kMaxDepth) throw TooDeep{};
        return true;
    };
    json frame;
    try {
        // With exceptions off, text that is not JSON comes back as a discarded value, which the
        // array test below turns away. `TooDeep` comes from the callback, not the parser, and so
        // still has to be caught.
        frame = policy.fallback_limits_depth ? json::parse(text, limit_depth, /*allow_exceptions=*/false)
                                             : json::parse(text, nullptr, /*allow_exceptions=*/false);
    } catch (const TooDeep&) {
        return std::nullopt;
    }
    // A plain non-negative integer literal is the only message type worth completing.
    if (!frame.is_array() || frame.empty() || !frame[0].is_number_unsigned()) return std::nullopt;
    const auto type = frame[0].get<std::uint64_t>();
    if (type == OcppFrame::kCall && !policy.null_to_zero.empty()) {
        // A CALL is not completed: without a text action and a payload there is nothing to look
        // repairs up by.
        if (frame.size() < 4 || !frame[2].is_string()) return std::nullopt;
        // The action is a reference into `frame`, which stays valid because the repair only
        // overwrites values inside the fourth element and never resizes the array.
        if (frame[3].is_object()) replace_nulls(policy.null_to_zero, frame[2].get_ref<const std::string&>(), frame[3]);
    } else {
        // Also reached by a CALL when the policy has no null repairs; it then passes through
        // unchanged.
        complete_answer(policy, frame, type);
    }
    // The strict parser has the last word, so a repair cannot let through a frame that it would
    // refuse. `replace` keeps `dump` from throwing on invalid UTF-8.
    auto reparsed = OcppFrame::parse(frame.dump(-1, ' ', false, json::error_handler_t::replace));
    if (!reparsed) return std::nullopt;
    return std::move(*reparsed);
}

boost::asio::awaitable<std::optional<std::string>> ProtocolHandler::handle_frame(const shared::InboundFrame& inbound) {
    const auto& texts = policy_.texts;
    const log::Logger logger(policy_.log_target);
    // The connection already logged the frame at INFO; here it is repeated only when debugging.
    // Secret values are masked and the text is cut to the log bound.
    if (log::enabled(log::Level::debug, policy_.log_target)) {
        logger.with(log::Level::debug, fmt::format("{}: {}", texts.raw_message, shared::frame_for_log(inbound)),
                    {{"charge_point_id", charge_point_id_}});
    }

    // `text`, `parsed` and later `call` refer into `inbound`, so the caller must keep it alive
    // until this coroutine has finished.
    const std::string_view text = inbound.text;
    std::optional<OcppFrame> repaired;
    const auto& parsed = inbound.parsed;
    if (!parsed) {
        const std::string error = parsed.error().display();
        logger.with(log::Level::warn, texts.parser_failed, {{"charge_point_id", charge_point_id_}, {"error", error}});
        // Without retries for invalid JSON, `repaired` stays empty and the frame ends in the
        // failure branch below, with the same log line as a failed repair.
        if (policy_.fallback_retries_invalid_json || parsed.error().kind != shared::OcppFrameError::Kind::InvalidJson)
            repaired = repair_frame(policy_, text);
        if (!repaired) {
            logger.with(
                log::Level::error, texts.sanitize_failed,
                {{"charge_point_id", charge_point_id_}, {"error", error}, {"raw", shared::frame_for_log(text)}});
            // No reply is possible here, as no message id could be read to answer under.
            co_return std::nullopt;
        }
        logger.with(log::Level::info, texts.fallback_ok, {{"charge_point_id", charge_point_id_}});
    }
    // `repaired` lives in the coroutine's own state, so `call` and its members remain valid across
    // the `co_await` below.
    const OcppFrame& frame = repaired ? *repaired : *parsed;

    if (const auto* call = frame.call()) {
        logger.with(log::Level::info, texts.call, {{"charge_point_id", charge_point_id_}, {"action", call->action}});
        auto answer = co_await handle_call(call->action, call->payload);
        // The answer carries the CALL's id, by which the station matches it to its request.
        if (answer) co_return OcppFrame(OcppFrame::CallResult{call->unique_id, std::move(*answer)}).serialize();
        co_return OcppFrame(OcppFrame::CallError{call->unique_id, std::move(answer.error().error_code),
                                                 std::move(answer.error().description), json::object()})
            .serialize();
    }
    if (const auto* result = frame.call_result()) {
        logger.with(log::Level::info, texts.call_result,
                    {{"charge_point_id", charge_point_id_}, {"message_id", result->unique_id}});
        // The charge point id goes along with the message id, since message ids are chosen per
        // connection and the command sender is a shared service.
        services_.commands->handle_response(charge_point_id_, result->unique_id, result->payload);
    } else if (const auto* error = frame.call_error()) {
        logger.with(log::Level::warn, texts.call_error,
                    {{"charge_point_id", charge_point_id_},
                     {"message_id", error->unique_id},
                     {"error_code", error->error_code}});
        services_.commands->handle_error(charge_point_id_, error->unique_id, error->error_code,
                                         error->error_description);
    }
    co_return std::nullopt;
}

CallRefusal ProtocolHandler::refuse(std::string_view failure_log, std::string error) const {
    // Logged first, because the return moves `error` away.
    log::Logger(policy_.log_target)
        .with(log::Level::error, failure_log, {{"charge_point_id", charge_point_id_}, {"error", error}});
    return CallRefusal{std::string(policy_.format_error_code), std::move(error)};
}

// The one place to change what an unrouted action gets. A station message that we do not act on and
// whose answer needs no member is acknowledged: a station that got an error for one would retry it or
// report the central system as faulty.
ProtocolHandler::Unrouted ProtocolHandler::unrouted_kind(const shared::ocpp::ActionInfo* found) noexcept {
    using shared::ocpp::Sender;
    // The null test must come first, as the later ones read the row.
    if (found == nullptr) return Unrouted::unknown;
    if (found->sender == Sender::central_system) return Unrouted::central_system_action;
    if (found->sender == Sender::station && found->empty_answer) return Unrouted::acknowledged;
    // Left here is, for one, a station message whose answer has a required member: `{}` would not
    // be a valid answer, so it is refused like an unknown action.
    return Unrouted::unknown;
}

CallAnswer ProtocolHandler::answer_unrouted(std::string_view action, Unrouted kind) const {
    const log::Logger logger(policy_.log_target);
    if (kind == Unrouted::central_system_action) {
        logger.with(log::Level::warn, policy_.texts.central_system_action,
                    {{"charge_point_id", charge_point_id_}, {"action", action}});
        return std::unexpected(CallRefusal{"NotSupported", fmt::format("{} is sent by the central system, not by a {}",
                                                                       action, policy_.texts.station_noun)});
    }
    // The two remaining kinds share this log line and differ only in the answer.
    logger.with(log::Level::error, policy_.texts.unknown_action,
                {{"charge_point_id", charge_point_id_}, {"action", action}});
    if (kind == Unrouted::acknowledged) return nlohmann::json::object();
    return std::unexpected(CallRefusal{"NotImplemented", fmt::format("Unknown action: {}", action)});
}

}  // namespace velkora::app
