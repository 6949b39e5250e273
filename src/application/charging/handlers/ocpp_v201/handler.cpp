#include "application/charging/handlers/ocpp_v201/handler.hpp"

#include "application/charging/commands/command_sender.hpp"
#include "application/charging/handlers/ocpp_v201/actions.hpp"
#include "shared/ocpp/frame.hpp"
#include "shared/ocpp/mask_secrets.hpp"

namespace velkora::app::v201 {

namespace asio = boost::asio;
using shared::OcppFrame;
using Json = nlohmann::json;

namespace {

// Missing trailing elements of a station's answer, filled in as a lenient peer means them.
void complete_answer(Json& frame) {
    const auto type = frame[0].get<std::uint64_t>();
    if (type == OcppFrame::kCallResult) {
        while (frame.size() < 3) frame.push_back(Json::object());
        if (frame[2].is_null()) frame[2] = Json::object();
    } else if (type == OcppFrame::kCallError && frame.size() >= 2) {
        if (frame.size() == 2) {
            kLog.warn("V201 sanitizer: CallError missing errorCode for {}, defaulting to NotImplemented",
                            frame[1].dump(-1, ' ', false, Json::error_handler_t::replace));
            frame.push_back("NotImplemented");
        }
        if (frame.size() == 3) frame.push_back("");
        if (frame.size() == 4) frame.push_back(Json::object());
    }
}

}  // namespace

std::optional<OcppFrame> Handler::sanitize_and_parse(std::string_view text) {
    Json frame = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    // A non-negative integer literal is the only message type worth completing.
    if (!frame.is_array() || frame.empty() || !frame[0].is_number_unsigned()) return std::nullopt;
    complete_answer(frame);
    auto reparsed = OcppFrame::parse(frame.dump(-1, ' ', false, Json::error_handler_t::replace));
    if (!reparsed) return std::nullopt;
    return std::move(*reparsed);
}

asio::awaitable<std::optional<std::string>> Handler::handle_frame(const shared::InboundFrame& inbound) {
    // The connection already logged the frame at INFO; here it is repeated only when debugging.
    if (log::enabled(log::Level::debug, "ocpp_v201")) {
        kLog.with(log::Level::debug, "V201 received raw message: " + shared::frame_for_log(inbound),
                        {{"charge_point_id", charge_point_id_}});
    }

    const std::string_view text = inbound.text;
    std::optional<OcppFrame> repaired;
    const auto& parsed = inbound.parsed;
    if (!parsed) {
        const std::string error = parsed.error().display();
        kLog.with(log::Level::warn, "V201 standard parser failed, trying fallback sanitizer...",
                        {{"charge_point_id", charge_point_id_}, {"error", error}});
        // Text that is not JSON cannot be completed: the fallback would only read it again.
        if (parsed.error().kind != shared::OcppFrameError::Kind::InvalidJson) repaired = sanitize_and_parse(text);
        if (!repaired) {
            kLog.with(log::Level::error, "V201 failed to parse OCPP message even after sanitization",
                            {{"charge_point_id", charge_point_id_}, {"error", error}, {"raw", shared::frame_for_log(text)}});
            co_return std::nullopt;
        }
        kLog.with(log::Level::info, "V201 fallback parser succeeded", {{"charge_point_id", charge_point_id_}});
    }

    const OcppFrame& frame = repaired ? *repaired : *parsed;

    if (const auto* call = frame.call()) {
        kLog.with(log::Level::info, "V201 received Call",
                  {{"charge_point_id", charge_point_id_}, {"action", call->action}});
        auto answer = co_await handle_call(call->action, call->payload);
        if (answer) co_return OcppFrame(OcppFrame::CallResult{call->unique_id, std::move(*answer)}).serialize();
        co_return OcppFrame(OcppFrame::CallError{call->unique_id, std::move(answer.error().error_code),
                                                 std::move(answer.error().description), Json::object()})
            .serialize();
    }
    if (const auto* result = frame.call_result()) {
        kLog.with(log::Level::info, "V201 received CallResult",
                  {{"charge_point_id", charge_point_id_}, {"message_id", result->unique_id}});
        services_.commands->handle_response(charge_point_id_, result->unique_id, result->payload);
    } else if (const auto* error = frame.call_error()) {
        kLog.with(log::Level::warn, "V201 received CallError",
                  {{"charge_point_id", charge_point_id_},
                   {"message_id", error->unique_id},
                   {"error_code", error->error_code}});
        services_.commands->handle_error(charge_point_id_, error->unique_id, error->error_code,
                                         error->error_description);
    }
    co_return std::nullopt;
}

CallRefusal Handler::refuse(std::string_view failure_log, std::string error) const {
    kLog.with(log::Level::error, failure_log, {{"charge_point_id", charge_point_id_}, {"error", error}});
    return CallRefusal{"FormatViolation", std::move(error)};
}

domain::MessageHandlerMaker handler_maker(OcppServices services) {
    return make_handler_maker<Handler>(std::move(services));
}

}  // namespace velkora::app::v201
