#pragma once
// What the WebSocket opening handshake takes from a station's upgrade request: the charge point
// id from the path, the OCPP version from the offered subprotocols, and the raw Authorization
// header for the station authentication that follows. It never refuses a handshake.
#include "interfaces/ws/negotiator.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velkora::ws {

struct HandshakeRequest {
    std::string_view target;                           // request target as received
    std::optional<std::string_view> subprotocols;      // first Sec-WebSocket-Protocol header
    std::optional<std::string_view> authorization;     // first Authorization header
};

struct HandshakeOutcome {
    std::string charge_point_id;
    std::optional<OcppVersion> version;
    std::optional<std::string> authorization;
    std::optional<std::string_view> accepted_subprotocol;  // to echo in the 101 response
};

// `peer` is the address and port as text (IPv6 in brackets); `peer_port` forms the fallback id.
HandshakeOutcome evaluate_handshake(const HandshakeRequest& request, std::string_view peer, std::uint16_t peer_port,
                                    const ProtocolNegotiator& negotiator);

// The id after "/ocpp/", else a single path segment, else none.
std::optional<std::string> extract_charge_point_id(std::string_view path);

// A header value is read only when every byte is a tab or visible ASCII (0x20 to 0x7E).
bool is_readable_header_value(std::string_view value);

// The path of a request target, without query string and without percent-decoding.
std::string_view request_path(std::string_view target);

}  // namespace velkora::ws
