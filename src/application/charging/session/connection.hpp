#pragma once
// One live registration of a charge point in the session registry.
#include "application/charging/session/outbound_queue.hpp"
#include "domain/charge_point/ocpp_version.hpp"
#include "shared/time/rfc3339.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

namespace velkora::app {

using shared::UtcTime;

class Connection {
public:
    Connection(std::string charge_point_id, OutboundSender sender, domain::OcppVersion version,
               std::uint64_t connection_id, UtcTime now)
        : charge_point_id_(std::move(charge_point_id)),
          sender_(std::move(sender)),
          ocpp_version_(version),
          connected_since_(now),
          last_activity_(nanos_since_epoch(now)),
          connection_id_(connection_id) {}

    const std::string& charge_point_id() const { return charge_point_id_; }
    domain::OcppVersion ocpp_version() const { return ocpp_version_; }
    UtcTime connected_since() const { return connected_since_; }
    UtcTime last_activity() const {
        return UtcTime{std::chrono::nanoseconds(last_activity_.load(std::memory_order_relaxed))};
    }
    std::uint64_t connection_id() const { return connection_id_; }

    void touch(UtcTime now) { last_activity_.store(nanos_since_epoch(now), std::memory_order_relaxed); }

    // Queues the text for the connection's writer: "Failed to send message: channel closed" once
    // the writer has stopped.
    std::expected<void, std::string> send(std::string text) const;

    void mark_evicted() const { sender_.mark_evicted(); }

private:
    // Activity is "now", well inside 64-bit nanoseconds, and a 64-bit atomic needs no lock.
    static std::int64_t nanos_since_epoch(UtcTime t) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    }

    std::string charge_point_id_;
    OutboundSender sender_;
    domain::OcppVersion ocpp_version_;
    UtcTime connected_since_;
    std::atomic<std::int64_t> last_activity_;
    std::uint64_t connection_id_;
};

}  // namespace velkora::app
