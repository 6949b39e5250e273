#pragma once
// The frame counters of the WebSocket connections, looked up once per process.
#include "infrastructure/metrics/metrics.hpp"

namespace velkora::ws {

struct WsMetrics {
    infra::metrics::Counter& inbound_text;
    infra::metrics::Counter& inbound_binary;
    infra::metrics::Counter& inbound_ping;
    infra::metrics::Counter& inbound_pong;
    infra::metrics::Counter& inbound_close;
    infra::metrics::Counter& outbound_text;
    infra::metrics::Counter& outbound_ping;
    infra::metrics::Counter& dead_pong_timeout;

    static WsMetrics& get() {
        static WsMetrics m = make(infra::metrics::Registry::global());
        return m;
    }

private:
    static WsMetrics make(infra::metrics::Registry& r) {
        auto msg = [&r](const char* direction, const char* type) -> infra::metrics::Counter& {
            return r.counter("ws_messages_total", {{"direction", direction}, {"type", type}});
        };
        return WsMetrics{msg("inbound", "text"),   msg("inbound", "binary"), msg("inbound", "ping"),
                         msg("inbound", "pong"),   msg("inbound", "close"),  msg("outbound", "text"),
                         msg("outbound", "ping"),  r.counter("ws_connections_dead", {{"reason", "pong_timeout"}})};
    }
};

}  // namespace velkora::ws
