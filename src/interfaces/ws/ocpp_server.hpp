#pragma once
// The OCPP WebSocket server: accepts charge-point connections on the configured address, applies
// the per-IP connection limit, and runs every connection's lifecycle (handshake, station
// authentication, session registration, reader and writer with ping supervision, clean-up).
#include "config/app_config.hpp"
#include "interfaces/ws/station_auth.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <system_error>

namespace boost::asio {
class io_context;
}
namespace velkora::app {
class CallResultSink;
class EventBus;
class SessionRegistry;
}
namespace velkora::shared {
class BlockingPool;
class ShutdownSignal;
}

namespace velkora::ws {

class ProtocolAdapters;
struct ServerCore;

class OcppServer {
public:
    // Production timings; tests shorten them. The bounds after the timings come from
    // [network_limits]: the configuration record's initialisers are their only defaults.
    struct Settings {
        std::chrono::milliseconds ping_interval{30'000};     // a Ping every interval; no Pong by the next one ends the connection
        std::chrono::milliseconds rate_window{60'000};       // per-IP connection window
        std::chrono::milliseconds shutdown_pause{500};       // lets connections clean up before the forced removal
        std::chrono::milliseconds handshake_timeout{30'000}; // upgrade request must arrive within this
        std::chrono::milliseconds close_timeout{5'000};      // waiting for the peer's answer to our close frame
        std::chrono::milliseconds drain_timeout{2'000};      // after the forced removal, wait this long for tasks to end
        std::chrono::milliseconds write_timeout;             // one frame must be written within this, else the connection ends
        std::size_t outbound_max_bytes;       // unsent bytes queued for one station before it is closed
        std::size_t inbound_max_bytes;        // one received message; a larger one ends the connection
        std::size_t inbound_total_max_bytes;  // messages being read, all connections together
        unsigned inbound_address_share_percent;  // of the total, for one address (never below one message)
        // An unfinished message must get new bytes within the stall timeout, and over each such
        // span at least the least rate's worth (0: no least rate), or its connection ends.
        std::chrono::milliseconds inbound_stall_timeout;
        std::size_t inbound_min_bytes_per_second;
        // Station connections stop at the descriptor limit less the reserve (at most half the
        // limit), so the API and the database still get descriptors; one address holds at most
        // its share of them. A limit of 0: no bound.
        std::uint64_t descriptor_limit = 0;
        std::uint64_t descriptor_reserve;
        unsigned connections_address_share_percent;

        // The production timings with the default bounds, or with a configured section's.
        Settings() : Settings(config::NetworkLimitsConfig{}) {}
        explicit Settings(const config::NetworkLimitsConfig& limits)
            : write_timeout(std::chrono::seconds(limits.ws_write_timeout_seconds)),
              outbound_max_bytes(static_cast<std::size_t>(limits.ws_outbound_max_bytes)),
              inbound_max_bytes(static_cast<std::size_t>(limits.ws_inbound_max_bytes)),
              inbound_total_max_bytes(static_cast<std::size_t>(limits.ws_inbound_total_max_bytes)),
              inbound_address_share_percent(limits.ws_inbound_address_share_percent),
              inbound_stall_timeout(std::chrono::seconds(limits.ws_inbound_stall_timeout_seconds)),
              inbound_min_bytes_per_second(static_cast<std::size_t>(limits.ws_inbound_min_bytes_per_second)),
              descriptor_reserve(limits.ws_descriptor_reserve),
              connections_address_share_percent(limits.ws_connections_address_share_percent) {}
    };

    // Shared objects of one server start.
    struct Services {
        std::shared_ptr<ProtocolAdapters> adapters;
        std::shared_ptr<app::SessionRegistry> registry;
        std::shared_ptr<app::CallResultSink> command_sender;  // cancel_pending_for at eviction and clean-up
        std::shared_ptr<app::EventBus> event_bus;                 // ChargePointConnected / Disconnected
        std::shared_ptr<StationDirectory> stations;               // station authentication's lookups
        std::shared_ptr<shared::BlockingPool> blocking;           // password checks; the server makes one when absent
        app::PasswordHashing passwords;                           // station Basic authentication's check
    };

    OcppServer(config::Config listener, Services services, std::uint32_t ws_connections_per_minute,
               config::WsAuthConfig ws_auth, Settings settings);
    OcppServer(config::Config listener, Services services, std::uint32_t ws_connections_per_minute,
               config::WsAuthConfig ws_auth);
    ~OcppServer();
    OcppServer(OcppServer&&) noexcept;
    OcppServer& operator=(OcppServer&&) noexcept;

    // The server start's stop signal: when it fires, the accept loop and every connection end.
    OcppServer&& with_shutdown(shared::ShutdownSignal shutdown) &&;

    // Binds the listening socket on `io` and gives the bound port (useful with port 0). `run`
    // binds by itself when this was not called.
    std::expected<std::uint16_t, std::error_code> bind(boost::asio::io_context& io);

    // Accept loop until stop; then the graceful shutdown. Fails only when the bind fails.
    boost::asio::awaitable<std::expected<void, std::error_code>> run();

    // Ends the accept loop and every connection, as the shutdown signal does; any thread.
    void request_stop();

private:
    std::shared_ptr<ServerCore> core_;
};

}  // namespace velkora::ws
