#include "interfaces/ws/notifications/notification_socket.hpp"

#include "application/events/event_bus.hpp"
#include "application/events/event_json.hpp"
#include "shared/logging/log.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

namespace velkora::ws {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using namespace asio::experimental::awaitable_operators;

namespace {

const log::Logger kLog("notifications");
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
// Bounds the closing handshake at shutdown; a silent client has no idle limit otherwise.
constexpr std::chrono::seconds kCloseTimeout{5};

nlohmann::json nullable(const std::optional<std::string>& text) { return text ? nlohmann::json(*text) : nullptr; }

// Client frames: text is logged, binary ignored; Beast answers pings with the same payload.
asio::awaitable<void> read_client(NotificationStream& socket, const bool& closing) {
    beast::flat_buffer buffer;
    for (;;) {
        auto [ec, size] = co_await socket.async_read(buffer, kTuple);
        if (ec == websocket::error::closed) {
            if (!closing) kLog.info("Client sent close");
            co_return;
        }
        if (ec == asio::error::eof || ec == asio::error::connection_reset) {
            kLog.info("WebSocket stream ended");
            co_return;
        }
        if (ec == asio::error::operation_aborted) co_return;  // the other side of the loop ended first
        if (ec) {
            kLog.warn("WebSocket error: {}", ec.message());
            co_return;
        }
        if (socket.got_text()) kLog.debug("Received text message: {}", beast::buffers_to_string(buffer.data()));
        buffer.consume(size);
    }
}

// At shutdown the client gets a close frame; the read still pending sees the answer to it.
asio::awaitable<void> close_on_shutdown(NotificationStream& socket, const shared::ShutdownSignal& shutdown,
                                        bool& closing) {
    co_await shutdown.wait();
    closing = true;
    co_await socket.async_close(websocket::close_code::going_away, kTuple);
}

asio::awaitable<void> forward_events(NotificationStream& socket, app::EventSubscriber& subscriber,
                                     const EventFilter& filter) {
    for (;;) {
        auto received = co_await subscriber.receive();
        if (std::holds_alternative<app::BusClosed>(received)) {
            kLog.warn("Event bus closed");
            co_return;
        }
        if (!std::holds_alternative<app::EventPtr>(received)) continue;  // lag: logged by the bus
        const auto& message = *std::get<app::EventPtr>(received);
        if (!filter.matches(message)) continue;
        auto text = app::to_json_text(message);
        if (!text) {
            kLog.error("Failed to serialize event: {}", text.error());
            continue;
        }
        auto [ec, size] = co_await socket.async_write(asio::buffer(*text), kTuple);
        if (ec == asio::error::operation_aborted) co_return;
        if (ec) {
            kLog.error("Failed to send event: {}", ec.message());
            co_return;
        }
        kLog.debug("Event sent to client: {}", app::snake_case_name(message.event));
    }
}

}  // namespace

std::string welcome_text(const EventFilter& filter) {
    // A generic JSON object: members in key order.
    const nlohmann::json welcome = {
        {"type", "connected"},
        {"message", "Connected to notification stream"},
        {"filter", {{"charge_point_id", nullable(filter.charge_point_id)}, {"event_types", nullable(filter.event_types)}}},
    };
    return welcome.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

asio::awaitable<void> handle_notification_socket(NotificationStream socket, std::shared_ptr<app::EventBus> bus,
                                                 EventFilter filter, shared::ShutdownSignal shutdown) {
    // Subscribed before anything is sent, so no event published from here on is missed.
    auto subscriber = bus->subscribe();
    socket.text(true);
    socket.set_option(websocket::stream_base::timeout{kCloseTimeout, websocket::stream_base::none(), false});

    const auto welcome = welcome_text(filter);
    if (auto [ec, size] = co_await socket.async_write(asio::buffer(welcome), kTuple); ec) {
        kLog.error("Failed to send welcome message: {}", ec.message());
        co_return;
    }
    kLog.info("Notification WebSocket client connected");

    socket.control_callback([](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::pong) kLog.debug("Received pong");
    });
    bool closing = false;
    co_await (read_client(socket, closing) || forward_events(socket, subscriber, filter) ||
              close_on_shutdown(socket, shutdown, closing));
    kLog.info("Notification WebSocket client disconnected");
}

}  // namespace velkora::ws
