/*
 * Binds a fixed set of counters from the global registry to references on the first call of get(),
 * so later counting needs no name or label lookup.
 */
#pragma once
// The frame counters of the WebSocket connections, looked up once per process.
#include "shared/metrics/metrics.hpp"

namespace velkora::ws {

struct WsMetrics {
    shared::metrics::Counter& inbound_text;
    shared::metrics::Counter& inbound_binary;
    shared::metrics::Counter& inbound_ping;
    shared::metrics::Counter& inbound_pong;
    shared::metrics::Counter& inbound_close;
    shared::metrics::Counter& outbound_text;
    shared::metrics::Counter& outbound_ping;
    shared::metrics::Counter& dead_pong_timeout;

    static WsMetrics& get() {
        // Initialisation of a local static runs once even if several threads arrive together; the
        // others wait for it.
        static WsMetrics m = make(shared::metrics::Registry::global());
        return m;
    }

private:
    static WsMetrics make(shared::metrics::Registry& r) {
        // The explicit reference return type matters: a deduced one would be a plain Counter, and
        // the members could not bind to that temporary.
        auto msg = [&r](const char* direction, const char* type) -> shared::metrics::Counter& {
            return r.counter("ws_messages_total", {{"direction", direction}, {"type", type}});
        };
        // Values are matched to members by position, and all share one type, so the compiler will
        // not notice a swapped pair.
        return WsMetrics{msg("inbound", "text"),   msg("inbound", "binary"), msg("inbound", "ping"),
                         msg("inbound", "pong"),   msg("inbound", "close"),  msg("outbound", "text"),
                         msg("outbound", "ping"),  r.counter("ws_connections_dead", {{"reason", "pong_timeout"}})};
    }
};

}  // namespace velkora::ws
