#pragma once
// One connection of the live-events socket: a welcome that echoes the filter, then every matching
// event as one JSON text frame, until the client leaves, the bus closes or the server stops.
#include "interfaces/ws/notifications/event_filter.hpp"
#include "shared/async/wake_signal.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <memory>
#include <string>

namespace velkora::app {
class EventBus;
}

namespace velkora::ws {

using NotificationStream = boost::beast::websocket::stream<boost::beast::tcp_stream>;

// {"filter":{"charge_point_id":…,"event_types":…},"message":"Connected to notification stream","type":"connected"}
std::string welcome_text(const EventFilter& filter);

// Runs the accepted connection to its end. When `stop` rings (the server stops) the client gets a
// close frame ("going away").
boost::asio::awaitable<void> handle_notification_socket(NotificationStream socket, std::shared_ptr<app::EventBus> bus,
                                                        EventFilter filter, shared::WakeSignal stop);

}  // namespace velkora::ws
