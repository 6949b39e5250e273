/*
 * Answers a station's calls and passes on its other messages: handle_frame looks at which kind the
 * parsed frame holds and returns text to send only for a Call. Results and errors go to results_
 * tagged with the charge point id, and they produce no reply, nor does a frame that failed to
 * parse.
 */
#include "interfaces/ws/frame_router.hpp"

#include "shared/logging/log.hpp"
#include "shared/ocpp/frame.hpp"

namespace velkora::ws {
namespace {
const log::Logger kLog("ws");
}

FrameRouter::FrameRouter(std::string charge_point_id, std::shared_ptr<domain::OcppCallHandler> calls,
                         std::shared_ptr<domain::CallResultSink> results)
    : charge_point_id_(std::move(charge_point_id)), calls_(std::move(calls)), results_(std::move(results)) {}

boost::asio::awaitable<std::optional<std::string>> FrameRouter::handle_frame(const shared::InboundFrame& frame) {
    const auto& parsed = frame.parsed;
    if (!parsed) {
        kLog.warn("[{}] Unparsable OCPP frame: {}", charge_point_id_, parsed.error());
        co_return std::nullopt;
    }
    const auto& message = parsed->message();
    // `call` points into `frame` and is read again after the co_await, so the caller must keep the
    // frame alive until this coroutine ends.
    if (const auto* call = std::get_if<shared::OcppFrame::Call>(&message)) {
        auto payload = co_await calls_->handle_call(call->action, call->payload);
        co_return shared::OcppFrame(shared::OcppFrame::CallResult{call->unique_id, std::move(payload)}).serialize();
    }
    if (const auto* result = std::get_if<shared::OcppFrame::CallResult>(&message)) {
        // Without a sink the result is dropped silently.
        if (results_) results_->handle_response(charge_point_id_, result->unique_id, result->payload);
    } else if (const auto* error = std::get_if<shared::OcppFrame::CallError>(&message)) {
        if (results_) results_->handle_error(charge_point_id_, error->unique_id, error->error_code, error->error_description);
    }
    co_return std::nullopt;
}

}  // namespace velkora::ws
