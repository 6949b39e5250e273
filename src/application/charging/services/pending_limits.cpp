/*
 * Holds charging limits per station and connector between a remote start and the transaction start
 * that uses them. Arming stores a limit under a fresh ticket and hands back what it displaced;
 * withdrawing undoes exactly that arming, recognised by its ticket. A transaction start takes the
 * entry out and may put it back. Age is checked against lifetime_ both on taking and on arming. A
 * separate map remembers which transactions were already sent a limit stop.
 */
#include "application/charging/services/pending_limits.hpp"

#include "shared/logging/log.hpp"

#include <utility>

namespace velkora::app {

namespace {
const log::Logger kPendingLog("charging");
}  // namespace

std::optional<PendingChargingLimit> PendingLimits::take_pending_limit(const std::string& charge_point_id,
                                                                      std::uint32_t connector_id) {
    auto entry = take_entry(charge_point_id, connector_id);
    if (!entry) return std::nullopt;
    return std::move(entry->limit);
}

std::optional<PendingLimits::Entry> PendingLimits::take_entry(const std::string& charge_point_id,
                                                              std::uint32_t connector_id) {
    // The entry leaves the map before its age is checked, so a lapsed one is dropped by the same
    // call that reports nothing.
    auto entry = pending_limits_.erase(StationKey<std::uint32_t>{charge_point_id, connector_id});
    if (!entry) return std::nullopt;
    if (std::chrono::steady_clock::now() - entry->set_at > lifetime_) {
        kPendingLog.with(log::Level::info, "Pending charging limit lapsed",
                         {{"charge_point_id", charge_point_id}, {"connector_id", connector_id}});
        return std::nullopt;
    }
    return entry;
}

void PendingLimits::put_back_entry(const std::string& charge_point_id, std::uint32_t connector_id, Entry entry) {
    // Ticket 0: with_entry just made the entry, no other limit was armed meanwhile.
    pending_limits_.with_entry({charge_point_id, connector_id}, [&](Entry& e) {
        // The entry keeps its old set_at and ticket: its lifetime is not renewed, and a withdrawal
        // holding that ticket still matches it.
        if (e.ticket == 0) e = std::move(entry);
    });
}

PendingLimits::ArmedLimit PendingLimits::arm_pending_limit(const std::string& charge_point_id,
                                                           std::uint32_t connector_id, PendingChargingLimit limit) {
    // One reading of the clock both judges the old entries and stamps the new one. The sweep
    // covers this connector too, so a limit that has lapsed by now is not handed back as replaced.
    const auto now = std::chrono::steady_clock::now();
    // Lapsed entries of other connectors are dropped here, so the map holds live limits only.
    pending_limits_.erase_all_if([&](const auto&, const Entry& e) { return now - e.set_at > lifetime_; });
    // Tickets count up from 1, which leaves 0 free to mean an entry with no limit.
    const auto ticket = next_ticket_.fetch_add(1);
    auto replaced =
        pending_limits_.insert_or_assign({charge_point_id, connector_id}, Entry{std::move(limit), now, ticket});
    ArmedLimit armed{.ticket = ticket};
    if (replaced) {
        armed.replaced = std::move(replaced->limit);
        armed.replaced_set_at = replaced->set_at;
    }
    return armed;
}

void PendingLimits::withdraw_pending_limit(const std::string& charge_point_id, std::uint32_t connector_id,
                                           const ArmedLimit& armed) {
    const StationKey<std::uint32_t> key{charge_point_id, connector_id};
    pending_limits_.with_entry(key, [&](Entry& e) {
        // Ticket 0: with_entry just made it, the armed limit was taken already. Another ticket:
        // a later remote start replaced it. Either way it is no longer ours to undo.
        if (e.ticket != armed.ticket) return;
        if (armed.replaced) {
            // With limit A under ticket 1 and B armed over it as ticket 2, withdrawing B puts A
            // back as ticket 3, with A's own set_at so that its remaining time is unchanged.
            e = Entry{*armed.replaced, armed.replaced_set_at, next_ticket_.fetch_add(1)};
        } else {
            e.ticket = 0;
        }
    });
    // Removes both the entry zeroed above and the blank one with_entry makes when the key was
    // absent.
    pending_limits_.erase_if(key, [](const Entry& e) { return e.ticket == 0; });
}

bool PendingLimits::mark_limit_stop_sent(std::int32_t transaction_id) {
    // The exchange returns the old flag: false on the first call, so the result is true; true on
    // later calls, so the result is false.
    return limit_stopped_transactions_.with_entry(transaction_id,
                                                  [](bool& sent) { return !std::exchange(sent, true); });
}

// After this the same id counts as new, and the next mark returns true again.
void PendingLimits::forget_limit_stop(std::int32_t transaction_id) {
    limit_stopped_transactions_.erase(transaction_id);
}

}  // namespace velkora::app
