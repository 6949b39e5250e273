#pragma once
// The protocol port between a station's WebSocket connection and the OCPP message handling of its
// version. The transport knows nothing of OCPP beyond this: it feeds inbound text frames in and
// sends back whatever text comes out.
#include "domain/charge_point/ocpp_version.hpp"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velkora::domain {

// The adapter of one connection. Called by that connection's reader only, one frame at a time.
class OcppInboundPort {
public:
    virtual ~OcppInboundPort() = default;

    // One inbound text frame to the text to send back, if any. `text` stays valid until the
    // returned awaitable completes.
    virtual boost::asio::awaitable<std::optional<std::string>> handle_message(std::string_view text) = 0;
    virtual OcppVersion version() const = 0;
    virtual std::string_view charge_point_id() const = 0;
};

// Builds the adapter of a new connection; one factory per OCPP version, shared by all connections.
class OcppAdapterFactory {
public:
    virtual ~OcppAdapterFactory() = default;

    virtual std::unique_ptr<OcppInboundPort> create_inbound_adapter(std::string charge_point_id) = 0;
    virtual OcppVersion version() const = 0;
};

}  // namespace velkora::domain
