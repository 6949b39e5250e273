#pragma once
// The one place that knows which charge points are connected right now. Every frame the server
// starts for a station goes through send_to into its connection's outbound queue (answers to the
// station's own CALLs go out on the connection that received them).
#include "application/charging/session/connection.hpp"
#include "shared/concurrent/sharded_map.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velkora::shared::metrics {
class Gauge;
class Registry;
}  // namespace velkora::shared::metrics

namespace velkora::app {

struct EvictedSession {
    domain::OcppVersion ocpp_version;
    UtcTime connected_since;
    UtcTime last_activity;
};

// `session` is the registration itself: the connection marks its activity there without a
// lookup by id, and never on a newer registration of the same station. Held weakly: the
// registry's drop of an evicted session is what closes its queue.
struct Registered {
    std::uint64_t connection_id;
    std::weak_ptr<Connection> session;
};
struct Replaced {
    EvictedSession evicted;
    std::uint64_t connection_id;
    std::weak_ptr<Connection> session;
};
struct Debounced {
    std::int64_t retry_after_seconds;
};
using RegisterOutcome = std::variant<Registered, Replaced, Debounced>;

class SessionRegistry {
public:
    struct Settings {
        // A station whose session ended less than this long ago is refused (monotonic clock).
        std::chrono::steady_clock::duration reconnect_debounce = std::chrono::seconds(2);
    };

    explicit SessionRegistry(Settings settings);
    SessionRegistry(Settings settings, shared::metrics::Registry& metrics);
    SessionRegistry() : SessionRegistry(Settings{}) {}

    static std::shared_ptr<SessionRegistry> shared();
    static std::shared_ptr<SessionRegistry> shared(Settings settings);

    // Takes the queue's sending end; on Debounced the sender is dropped (closing the queue).
    RegisterOutcome register_session(std::string_view charge_point_id, OutboundSender sender,
                                     domain::OcppVersion version);
    // Removes the session only when it still belongs to `connection_id`; gives whether it did.
    bool unregister(std::string_view charge_point_id, std::uint64_t connection_id);
    void force_unregister(std::string_view charge_point_id);
    // "Charge point {} not connected", or the session's "Failed to send message: {}".
    std::expected<void, std::string> send_to(std::string_view charge_point_id, std::string text) const;

    bool is_connected(std::string_view charge_point_id) const;
    std::vector<std::string> connected_ids() const;
    std::optional<domain::OcppVersion> get_version(std::string_view charge_point_id) const;
    std::optional<std::uint64_t> connection_id(std::string_view charge_point_id) const;
    std::size_t session_count() const { return sessions_.size(); }

private:
    using Clock = std::chrono::steady_clock;

    void update_gauge() const;
    void prune_debounce_times(Clock::time_point now);

    Settings settings_;
    shared::ShardedMap<std::string, std::shared_ptr<Connection>> sessions_;
    shared::ShardedMap<std::string, Clock::time_point> last_unregister_;
    std::atomic<std::uint64_t> next_connection_id_{1};
    std::atomic<std::uint64_t> unregisters_since_prune_{0};
    shared::metrics::Gauge& connected_gauge_;
};

}  // namespace velkora::app
