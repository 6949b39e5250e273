#include "interfaces/ws/notifications/notification_socket.hpp"

#include "application/events/event_bus.hpp"
#include "application/events/event_json.hpp"
#include "shared/logging/log.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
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
// A client that does not read is dropped once one frame has waited this long.
constexpr std::chrono::seconds kWriteTimeout{5};

// A frame under way to a client that reads arrives at once; one still unwritten after this long
// belongs to a client that does not read, and a close frame would queue behind it.
constexpr std::chrono::seconds kCloseGrace{1};

struct SocketState {
    bool closing = false;
    bool writing = false;
    asio::steady_timer* write_end = nullptr;  // a close waiting for the frame under way
};

// One frame, bounded: when the deadline passes the socket is cancelled and the write fails.
asio::awaitable<boost::system::error_code> bounded_write(NotificationStream& socket, SocketState& state,
                                                         std::string_view text) {
    // Shared with the timer's handler, which may run after this frame has gone.
    auto pending = std::make_shared<bool>(true);
    auto fired = std::make_shared<bool>(false);
    asio::steady_timer deadline(socket.get_executor());
    deadline.expires_after(kWriteTimeout);
    deadline.async_wait([&socket, pending, fired](boost::system::error_code ec) {
        if (ec || !*pending) return;
        *fired = true;
        boost::system::error_code ignored;
        beast::get_lowest_layer(socket).socket().cancel(ignored);
    });
    state.writing = true;
    auto [ec, size] = co_await socket.async_write(asio::buffer(text), kTuple);
    state.writing = false;
    if (state.write_end) state.write_end->cancel();
    *pending = false;
    deadline.cancel();
    if (*fired) ec = asio::error::timed_out;
    co_return ec;
}

nlohmann::json nullable(const std::optional<std::string>& text) { return text ? nlohmann::json(*text) : nullptr; }

// Client frames: text is logged, binary ignored; Beast answers pings with the same payload.
asio::awaitable<void> read_client(NotificationStream& socket, const SocketState& state) {
    beast::flat_buffer buffer;
    for (;;) {
        auto [ec, size] = co_await socket.async_read(buffer, kTuple);
        if (ec == websocket::error::closed) {
            if (!state.closing) kLog.info("Client sent close");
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

// The client gets a close frame as at shutdown, after the frame under way if one is; a client that
// is not reading is cut off. No event is sent once closing.
asio::awaitable<void> send_close(NotificationStream& socket, SocketState& state, websocket::close_reason reason) {
    state.closing = true;
    if (state.writing) {
        asio::steady_timer write_end(socket.get_executor());
        write_end.expires_after(kCloseGrace);
        state.write_end = &write_end;
        co_await write_end.async_wait(kTuple);
        state.write_end = nullptr;
    }
    if (state.writing) {
        boost::system::error_code ignored;
        beast::get_lowest_layer(socket).socket().close(ignored);
        co_return;
    }
    co_await socket.async_close(reason, kTuple);
}

// Ends only when the other sides of the loop do: a side that stops forwarding must not end the
// loop while a close is under way.
asio::awaitable<void> idle_until_cancelled(NotificationStream& socket) {
    asio::steady_timer never(socket.get_executor(), asio::steady_timer::time_point::max());
    co_await never.async_wait(kTuple);
}

// A socket outlives the checks of the request that opened it: the account being disabled or
// deleted, or the key revoked, ends it too.
asio::awaitable<void> watch_credential(NotificationStream& socket, const CredentialWatch& watch, SocketState& state) {
    asio::steady_timer timer(socket.get_executor());
    for (;;) {
        timer.expires_after(watch.still_valid ? watch.interval : std::chrono::hours(24));
        auto [ec] = co_await timer.async_wait(kTuple);
        if (ec) co_return;  // another side of the loop ended
        if (!watch.still_valid) continue;
        const bool valid = co_await watch.still_valid();
        if (valid) continue;
        kLog.info("Notification WebSocket credential no longer valid; closing");
        co_await send_close(socket, state, {websocket::close_code::policy_error, "Authentication no longer valid"});
        co_return;
    }
}

// At shutdown the client gets a close frame; the read still pending sees the answer to it. A
// client that is not reading (a frame still waiting to be written) is not waited for.
asio::awaitable<void> close_on_shutdown(NotificationStream& socket, const shared::WakeSignal& stop,
                                        SocketState& state) {
    co_await stop.wait();
    co_await send_close(socket, state, websocket::close_code::going_away);
}

asio::awaitable<void> forward_events(NotificationStream& socket, app::EventSubscriber& subscriber,
                                     const EventFilter& filter, SocketState& state) {
    for (;;) {
        auto received = co_await subscriber.receive();
        if (state.closing) {
            co_await idle_until_cancelled(socket);
            co_return;
        }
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
        auto ec = co_await bounded_write(socket, state, *text);
        if (state.closing) {
            co_await idle_until_cancelled(socket);
            co_return;
        }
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
                                                 EventFilter filter, shared::WakeSignal stop, CredentialWatch watch) {
    // Subscribed before anything is sent, so no event published from here on is missed.
    auto subscriber = bus->subscribe();
    socket.text(true);
    socket.set_option(websocket::stream_base::timeout{kCloseTimeout, websocket::stream_base::none(), false});

    const auto welcome = welcome_text(filter);
    SocketState state;
    if (auto ec = co_await bounded_write(socket, state, welcome); ec) {
        kLog.error("Failed to send welcome message: {}", ec.message());
        co_return;
    }
    kLog.info("Notification WebSocket client connected");

    socket.control_callback([](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::pong) kLog.debug("Received pong");
    });
    co_await (read_client(socket, state) || forward_events(socket, subscriber, filter, state) ||
              close_on_shutdown(socket, stop, state) || watch_credential(socket, watch, state));
    kLog.info("Notification WebSocket client disconnected");
}

}  // namespace velkora::ws
