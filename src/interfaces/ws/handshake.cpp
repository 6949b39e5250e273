/*
 * Turns the raw request target and headers into a HandshakeOutcome. evaluate_handshake cuts the
 * target down to its path, ignores headers with unreadable bytes, lets the negotiator pick a
 * version and takes the id from the path. Missing parts get a fallback, so the outcome always
 * carries an id, while its version can stay empty.
 */
#include "interfaces/ws/handshake.hpp"

#include "shared/logging/log.hpp"

#include <algorithm>

namespace velkora::ws {
namespace {
const log::Logger kLog("ws");
}

bool is_readable_header_value(std::string_view value) {
    return std::ranges::all_of(value, [](char c) {
        auto b = static_cast<unsigned char>(c);
        return b == '\t' || (b >= 0x20 && b <= 0x7E);
    });
}

std::string_view request_path(std::string_view target) {
    // Absolute-form targets ("ws://host/path") carry the path after the authority.
    if (auto scheme = target.find("://"); scheme != std::string_view::npos && !target.starts_with('/')) {
        auto slash = target.find('/', scheme + 3);
        target = slash == std::string_view::npos ? std::string_view{} : target.substr(slash);
    }
    return target.substr(0, target.find_first_of("?#"));
}

std::optional<std::string> extract_charge_point_id(std::string_view path) {
    auto strip_slashes = [](std::string_view s) {
        while (s.starts_with('/')) s.remove_prefix(1);
        return s;
    };
    const auto rest = strip_slashes(path);
    // "/ocpp/A/B" yields "A/B", since slashes inside the id are kept here. A bare "/ocpp/" has no
    // id and falls through to the slash test, which rejects it, while "/ocpp" counts as a plain
    // segment.
    if (rest.size() > 4 && rest.starts_with("ocpp/")) {
        auto id = strip_slashes(rest.substr(5));
        if (!id.empty()) return std::string(id);
    }
    if (rest.empty() || rest.find('/') != std::string_view::npos) return std::nullopt;
    return std::string(rest);
}

HandshakeOutcome evaluate_handshake(const HandshakeRequest& request, std::string_view peer, std::uint16_t peer_port,
                                    const ProtocolNegotiator& negotiator) {
    HandshakeOutcome out;
    const auto path = request_path(request.target);
    kLog.info("WebSocket handshake from: {}, path: {}", peer, path);

    std::string_view offered;
    if (request.subprotocols && is_readable_header_value(*request.subprotocols)) offered = *request.subprotocols;
    kLog.info("Requested subprotocols: {}", offered);

    if (request.authorization && is_readable_header_value(*request.authorization))
        out.authorization = std::string(*request.authorization);

    if (auto version = negotiator.negotiate(offered)) {
        out.accepted_subprotocol = domain::subprotocol(*version);
        kLog.info("{} subprotocol accepted", domain::display_name(*version));
        out.version = version;
    } else if (offered.empty()) {
        // An unreadable subprotocol header also lands here, because `offered` was left empty for
        // it.
        out.version = OcppVersion::V16;
    } else {
        kLog.warn("No mutually supported OCPP subprotocol, requested: {}", offered);
        if (!negotiator.versions().empty()) {
            out.version = negotiator.versions().back();
            kLog.warn("Falling back to {} (no subprotocol negotiated)", domain::display_name(*out.version));
        }
    }

    // A path without an id, from peer port 50123, becomes "CP_50123".
    out.charge_point_id = extract_charge_point_id(path).value_or(fmt::format("CP_{}", peer_port));
    return out;
}

}  // namespace velkora::ws
