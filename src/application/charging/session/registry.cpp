/*
 * Keeps the live connections by station id and, beside them, the time at which a station's last
 * session ended. A registration first checks that time, then drops the session it replaces, then
 * stores the new one under a fresh connection id; the holder passes that id back to unregister,
 * which removes nothing when it no longer matches. Sends and lookups read the same session map. A
 * registration is several separate steps on the two maps, so another thread may act between them.
 */
#include "application/charging/session/registry.hpp"

#include "shared/metrics/metrics.hpp"
#include "shared/logging/log.hpp"

#include "shared/time/rfc3339.hpp"

#include <fmt/format.h>

namespace velkora::app {
namespace {

const log::Logger kLog("session");
// Successful unregistrations between two sweeps of the debounce times. Without a sweep, a station
// that never comes back would leave its entry behind for good.
constexpr std::uint64_t kPruneEvery = 1024;

// Whole seconds, truncated toward zero.
std::int64_t whole_seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

// Seconds to wait, rounded up and never below 1.
std::int64_t seconds_to_wait(std::chrono::steady_clock::duration remaining) {
    // Rounding up keeps the station from returning too early: with a debounce of 2 s and 0.5 s
    // elapsed, 1.5 s remain and the answer is 2. Truncation would give 1, and a station obeying it
    // would be refused again.
    auto s = std::chrono::ceil<std::chrono::seconds>(remaining).count();
    return s < 1 ? 1 : s;
}

}  // namespace

SessionRegistry::SessionRegistry(Settings settings)
    : SessionRegistry(settings, shared::metrics::Registry::global()) {}

SessionRegistry::SessionRegistry(Settings settings, shared::metrics::Registry& metrics)
    : settings_(settings), connected_gauge_(metrics.gauge("ocpp_connected_stations")) {}

std::shared_ptr<SessionRegistry> SessionRegistry::shared() { return shared(Settings{}); }

std::shared_ptr<SessionRegistry> SessionRegistry::shared(Settings settings) {
    return std::make_shared<SessionRegistry>(settings);
}

RegisterOutcome SessionRegistry::register_session(std::string_view charge_point_id, OutboundSender sender,
                                                  domain::OcppVersion version) {
    // Checked before anything changes, so a refused station leaves the sessions and the gauge as
    // they were. No recorded end means no wait.
    if (auto last = last_unregister_.get(charge_point_id)) {
        auto elapsed = Clock::now() - *last;
        if (elapsed < settings_.reconnect_debounce) {
            kLog.with(log::Level::warn, "Reconnection too fast — debouncing",
                      {{"charge_point_id", charge_point_id},
                       {"elapsed_seconds", whole_seconds(elapsed)},
                       {"debounce_seconds", whole_seconds(settings_.reconnect_debounce)}});
            return Debounced{seconds_to_wait(settings_.reconnect_debounce - elapsed)};
        }
    }

    // Stays empty when no session was there; this later decides between Replaced and Registered.
    std::optional<EvictedSession> evicted;
    if (auto old = sessions_.erase(charge_point_id)) {
        const auto& c = **old;
        kLog.with(log::Level::warn, "Evicting stale session — new connection replaces old",
                  {{"charge_point_id", charge_point_id},
                   {"old_version", domain::display_name(c.ocpp_version())},
                   {"connected_since", shared::format_rfc3339_z(c.connected_since())},
                   {"last_activity", shared::format_rfc3339_z(c.last_activity())}});
        evicted = EvictedSession{c.ocpp_version(), c.connected_since(), c.last_activity()};
        // Must come before `old` leaves its scope: the eviction has to be noted by the time the
        // queue closes, or the closing would look like an ordinary end.
        c.mark_evicted();
    }  // the evicted Connection is dropped here, closing its queue

    // Relaxed order is enough, because the counter only has to hand out distinct numbers.
    const auto connection_id = next_connection_id_.fetch_add(1, std::memory_order_relaxed);
    kLog.with(log::Level::info, "Registering charge point session",
              {{"charge_point_id", charge_point_id},
               {"ocpp_version", domain::display_name(version)},
               {"connection_id", connection_id}});

    std::string id(charge_point_id);
    auto connection =
        std::make_shared<Connection>(id, std::move(sender), version, connection_id, std::chrono::system_clock::now());
    // Taken before the move into the map, which leaves `connection` empty.
    const std::weak_ptr<Connection> session = connection;
    // A concurrent registration of the same id that slipped in between is replaced silently.
    sessions_.insert_or_assign(std::move(id), std::move(connection));
    last_unregister_.erase(charge_point_id);
    update_gauge();

    if (evicted) return Replaced{*evicted, connection_id, session};
    return Registered{connection_id, session};
}

bool SessionRegistry::unregister(std::string_view charge_point_id, std::uint64_t connection_id) {
    // The id is compared inside the erase, so a late call cannot remove a newer session: if
    // connection 7 was replaced by 8, unregister with 7 returns false and records no end time.
    auto removed = sessions_.erase_if(charge_point_id, [connection_id](const std::shared_ptr<Connection>& c) {
        return c->connection_id() == connection_id;
    });
    if (!removed) return false;
    const auto now = Clock::now();
    last_unregister_.insert_or_assign(std::string(charge_point_id), now);
    update_gauge();
    kLog.with(log::Level::info, "Unregistered charge point session",
              {{"charge_point_id", charge_point_id}, {"connection_id", connection_id}});
    // fetch_add gives the count before this call, hence the + 1: the 1024th success reads 1023 and
    // starts the sweep.
    if (unregisters_since_prune_.fetch_add(1, std::memory_order_relaxed) + 1 >= kPruneEvery) {
        unregisters_since_prune_.store(0, std::memory_order_relaxed);
        prune_debounce_times(now);
    }
    return true;
}

// Ends whatever session the station has, without comparing connection ids. It records no end time,
// so this removal does not make the station wait before it reconnects.
void SessionRegistry::force_unregister(std::string_view charge_point_id) {
    if (!sessions_.erase(charge_point_id)) return;
    update_gauge();
    kLog.with(log::Level::info, "Force-unregistered charge point session", {{"charge_point_id", charge_point_id}});
}

std::expected<void, std::string> SessionRegistry::send_to(std::string_view charge_point_id, std::string text) const {
    // Sent outside the map's lock: the send may run the station's writer right away.
    const auto connection = sessions_.get(charge_point_id);
    if (!connection) return std::unexpected(fmt::format("Charge point {} not connected", charge_point_id));
    return (*connection)->send(std::move(text));
}

bool SessionRegistry::is_connected(std::string_view charge_point_id) const {
    return sessions_.contains(charge_point_id);
}

std::vector<std::string> SessionRegistry::connected_ids() const { return sessions_.keys(); }

std::optional<domain::OcppVersion> SessionRegistry::get_version(std::string_view charge_point_id) const {
    std::optional<domain::OcppVersion> version;
    sessions_.visit(charge_point_id, [&](const std::shared_ptr<Connection>& c) { version = c->ocpp_version(); });
    return version;
}

std::optional<std::uint64_t> SessionRegistry::connection_id(std::string_view charge_point_id) const {
    std::optional<std::uint64_t> id;
    sessions_.visit(charge_point_id, [&](const std::shared_ptr<Connection>& c) { id = c->connection_id(); });
    return id;
}

// Set from the map's size instead of counted up and down, so a replacement, which removes one
// session and adds one, cannot make the gauge drift.
void SessionRegistry::update_gauge() const { connected_gauge_.set(static_cast<double>(sessions_.size())); }

// A debounce time older than the window means the same as none, so it can go.
void SessionRegistry::prune_debounce_times(Clock::time_point now) {
    // The complement of the test in register_session: with a window of 2 s, an entry aged exactly
    // 2 s goes, while one aged 1.9 s stays and still refuses.
    last_unregister_.erase_all_if(
        [&](const std::string&, Clock::time_point t) { return now - t >= settings_.reconnect_debounce; });
}

}  // namespace velkora::app
