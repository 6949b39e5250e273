#pragma once
// Which OCPP versions this server speaks, and which one a new connection gets.
#include "application/charging/ports/ocpp_message_handler.hpp"
#include "domain/charge_point/ocpp_version.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::ws {

using domain::OcppVersion;

class ProtocolNegotiator {
public:
    explicit ProtocolNegotiator(std::vector<OcppVersion> versions) : versions_(std::move(versions)) {}

    // The newest registered version whose subprotocol name equals one of the comma-separated,
    // white-space-trimmed entries of the station's Sec-WebSocket-Protocol header.
    std::optional<OcppVersion> negotiate(std::string_view offered) const;

    // Registered versions, newest first.
    const std::vector<OcppVersion>& versions() const { return versions_; }

private:
    std::vector<OcppVersion> versions_;
};

// The message handler maker of each version: the one map from a connection's negotiated version to
// the handling of its frames. Filled once at server start, read-only afterwards.
class ProtocolAdapters {
public:
    void register_factory(OcppVersion version, app::MessageHandlerMaker make_handler);
    ProtocolNegotiator build_negotiator() const;
    // The handler of a new connection, or null when the version has no maker.
    std::shared_ptr<app::OcppMessageHandler> create_adapter(OcppVersion version,
                                                               const std::string& charge_point_id) const;

private:
    std::map<OcppVersion, app::MessageHandlerMaker> makers_;
};

}  // namespace velkora::ws
