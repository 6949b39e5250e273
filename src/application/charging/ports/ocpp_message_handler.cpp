/*
 * Turns a text into a frame held by this coroutine until handle_frame completes; the caller must
 * keep the viewed text alive that long.
 */
#include "application/charging/ports/ocpp_message_handler.hpp"

namespace velkora::app {

boost::asio::awaitable<std::optional<std::string>> OcppMessageHandler::handle(std::string_view text) {
    const auto frame = shared::InboundFrame::read(text);
    auto answer = co_await handle_frame(frame);
    co_return answer;
}

}  // namespace velkora::app
