#include "application/charging/handlers/ocpp_v16/handler.hpp"

#include "application/charging/commands/command_sender.hpp"
#include "application/charging/handlers/ocpp_v16/actions.hpp"
#include "shared/logging/log.hpp"
#include "shared/ocpp/frame.hpp"
#include "shared/ocpp/mask_secrets.hpp"
#include "shared/ocpp/v16/messages.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace velkora::app::v16 {

using nlohmann::json;
using shared::OcppFrame;

namespace {

// CALL payload members that some stations send as null where the schema wants an integer.
struct NullableIntegers {
    std::string_view action;
    std::array<std::string_view, 2> members;
};
constexpr std::array kNullToZero{
    NullableIntegers{"MeterValues", {"connectorId", {}}},
    NullableIntegers{"StartTransaction", {"connectorId", "meterStart"}},
    NullableIntegers{"StopTransaction", {"transactionId", "meterStop"}},
    NullableIntegers{"StatusNotification", {"connectorId", {}}},
};

void replace_nulls(std::string_view action, json& payload) {
    for (const auto& entry : kNullToZero) {
        if (entry.action != action) continue;
        for (auto member : entry.members) {
            if (member.empty()) continue;
            if (auto it = payload.find(member); it != payload.end() && it->is_null()) *it = 0;
        }
    }
}

}  // namespace

boost::asio::awaitable<std::optional<std::string>> Handler::handle_frame(const shared::InboundFrame& frame) {
    // The connection already logged the frame at INFO; here it is repeated only when debugging.
    // Secret values are masked and the text is cut to the log bound.
    if (log::enabled(log::Level::debug, "ocpp")) {
        kLog.with(log::Level::debug, fmt::format("Received raw message: {}", shared::frame_for_log(frame)),
                  {{"charge_point_id", charge_point_id_}});
    }

    const std::string_view text = frame.text;
    std::optional<OcppFrame> repaired;
    if (!frame.parsed) {
        const auto error = frame.parsed.error().display();
        kLog.with(log::Level::warn, "Standard parser failed, trying fallback sanitizer...",
                  {{"charge_point_id", charge_point_id_}, {"error", error}});
        repaired = sanitize_and_parse(text);
        if (!repaired) {
            kLog.with(log::Level::error, "Failed to parse OCPP message even after sanitization",
                      {{"charge_point_id", charge_point_id_}, {"error", error}, {"raw", shared::frame_for_log(text)}});
            co_return std::nullopt;
        }
        kLog.with(log::Level::info, "Fallback parser succeeded", {{"charge_point_id", charge_point_id_}});
    }
    const OcppFrame& read = repaired ? *repaired : *frame.parsed;

    if (const auto* call = read.call()) {
        kLog.with(log::Level::info, "Received Call", {{"charge_point_id", charge_point_id_}, {"action", call->action}});
        auto answer = co_await handle_call(call->action, call->payload);
        if (answer) co_return OcppFrame(OcppFrame::CallResult{call->unique_id, std::move(*answer)}).serialize();
        co_return OcppFrame(OcppFrame::CallError{call->unique_id, std::move(answer.error().error_code),
                                                 std::move(answer.error().description), json::object()})
            .serialize();
    }
    if (const auto* result = read.call_result()) {
        kLog.with(log::Level::info, "Received CallResult",
                  {{"charge_point_id", charge_point_id_}, {"message_id", result->unique_id}});
        services_.commands->handle_response(charge_point_id_, result->unique_id, result->payload);
        co_return std::nullopt;
    }
    const auto& error = *read.call_error();
    kLog.with(log::Level::warn, "Received CallError",
              {{"charge_point_id", charge_point_id_}, {"message_id", error.unique_id}, {"error_code", error.error_code}});
    services_.commands->handle_error(charge_point_id_, error.unique_id, error.error_code, error.error_description);
    co_return std::nullopt;
}

std::optional<OcppFrame> Handler::sanitize_and_parse(std::string_view text) {
    // The generic reader has no nesting limit of its own; deep input ends the attempt.
    struct TooDeep {};
    const auto limit_depth = [](int depth, json::parse_event_t, json&) {
        if (depth > OcppFrame::kMaxDepth) throw TooDeep{};
        return true;
    };
    json frame;
    try {
        frame = json::parse(text, limit_depth, /*allow_exceptions=*/false);
    } catch (const TooDeep&) {
        return std::nullopt;
    }
    if (!frame.is_array() || frame.empty()) return std::nullopt;
    // The message type must be a plain non-negative integer (no fraction, no exponent).
    const auto& type = frame[0];
    if (!type.is_number_unsigned() && !(type.is_number_integer() && type.get<std::int64_t>() >= 0)) {
        return std::nullopt;
    }

    switch (type.get<std::uint64_t>()) {
        case OcppFrame::kCallResult:
            while (frame.size() < 3) frame.push_back(json::object());
            if (frame[2].is_null()) frame[2] = json::object();
            break;
        case OcppFrame::kCallError:
            if (frame.size() == 2) {
                log::warn("Sanitizer: CallError missing errorCode for {}, defaulting to NotImplemented", frame[1].dump());
                frame.push_back("NotImplemented");
            }
            if (frame.size() == 3) frame.push_back("");
            if (frame.size() == 4) frame.push_back(json::object());
            break;
        case OcppFrame::kCall:
            if (frame.size() < 4 || !frame[2].is_string()) return std::nullopt;
            if (frame[3].is_object()) replace_nulls(frame[2].get_ref<const std::string&>(), frame[3]);
            break;
        default:
            break;
    }

    auto reparsed = OcppFrame::parse(frame.dump(-1, ' ', false, json::error_handler_t::replace));
    if (!reparsed) return std::nullopt;
    return std::move(*reparsed);
}

CallRefusal Handler::refuse(std::string_view failure_log, std::string error) const {
    kLog.with(log::Level::error, failure_log, {{"charge_point_id", charge_point_id_}, {"error", error}});
    return CallRefusal{"FormationViolation", std::move(error)};
}

domain::MessageHandlerMaker handler_maker(OcppServices services) {
    return make_handler_maker<Handler>(std::move(services));
}

}  // namespace velkora::app::v16
