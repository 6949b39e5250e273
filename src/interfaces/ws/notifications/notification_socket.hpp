#pragma once
// One connection of the live-events socket: a welcome that echoes the filter, then every matching
// event as one JSON text frame, until the client leaves, the bus closes or the server stops.
#include "interfaces/ws/notifications/event_filter.hpp"
#include "shared/async/wake_signal.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace velkora::app {
class EventBus;
}

namespace velkora::ws {

using NotificationStream = boost::beast::websocket::stream<boost::beast::tcp_stream>;

// {"filter":{"charge_point_id":…,"event_types":…},"message":"Connected to notification stream","type":"connected"}
std::string welcome_text(const EventFilter& filter);

// Asked every `interval` whether the credential the socket was opened with still admits a new
// request (the account active, the key not revoked).
struct CredentialWatch {
    std::function<boost::asio::awaitable<bool>()> still_valid;
    std::chrono::milliseconds interval{1000};
};

// Runs the accepted connection to its end. When `stop` rings (the server stops) the client gets a
// close frame ("going away"); when the credential stops being valid, a close frame with 1008.
boost::asio::awaitable<void> handle_notification_socket(NotificationStream socket, std::shared_ptr<app::EventBus> bus,
                                                        EventFilter filter, shared::WakeSignal stop,
                                                        CredentialWatch watch = {});

}  // namespace velkora::ws
