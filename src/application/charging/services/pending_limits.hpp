#pragma once
// The charging limits waiting, in memory only, for the next transaction on a connector, and the
// transactions already sent a limit stop.
#include "application/charging/station_key.hpp"
#include "domain/transaction/transaction.hpp"
#include "shared/concurrent/sharded_map.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace velkora::app {

// A limit asked for by a remote start, applied to the next transaction on its connector.
struct PendingChargingLimit {
    domain::LimitType limit_type = domain::LimitType::Energy;
    double limit_value = 0;  // kWh, money or percent, by limit_type
    std::optional<std::string> external_order_id;

    bool operator==(const PendingChargingLimit&) const = default;
};

class PendingLimits {
public:
    // A pending limit that no transaction start took within this time lapses, so it never limits
    // an unrelated later session on the connector.
    explicit PendingLimits(std::chrono::milliseconds lifetime) : lifetime_(lifetime) {}

    // The limit waiting on the connector, removed; nothing when none is waiting or it lapsed.
    std::optional<PendingChargingLimit> take_pending_limit(const std::string& charge_point_id,
                                                           std::uint32_t connector_id);

    // A remote start arms its limit before the request goes out, so that a transaction start the
    // station reports right after its acceptance finds it. Withdrawing (the start was refused or
    // failed) puts back the limit that was waiting before, unless the armed one was taken or
    // replaced meanwhile.
    struct ArmedLimit {
        std::uint64_t ticket = 0;
        std::optional<PendingChargingLimit> replaced{};
        std::chrono::steady_clock::time_point replaced_set_at{};
    };
    ArmedLimit arm_pending_limit(const std::string& charge_point_id, std::uint32_t connector_id,
                                 PendingChargingLimit limit);
    void withdraw_pending_limit(const std::string& charge_point_id, std::uint32_t connector_id,
                                const ArmedLimit& armed);

    // True the first time for a transaction: the caller sends the limit stop only then.
    bool mark_limit_stop_sent(std::int32_t transaction_id);
    void forget_limit_stop(std::int32_t transaction_id);

    // For the transaction start: the waiting entry taken, and put back when the start began no
    // new session (unless another limit was set there meanwhile).
    struct Entry {
        PendingChargingLimit limit;
        std::chrono::steady_clock::time_point set_at{};
        std::uint64_t ticket = 0;
    };
    std::optional<Entry> take_entry(const std::string& charge_point_id, std::uint32_t connector_id);
    void put_back_entry(const std::string& charge_point_id, std::uint32_t connector_id, Entry entry);

private:
    std::chrono::milliseconds lifetime_;
    std::atomic<std::uint64_t> next_ticket_{1};
    shared::ShardedMap<StationKey<std::uint32_t>, Entry, 32, StationKeyHash> pending_limits_;
    shared::ShardedMap<std::int32_t, bool> limit_stopped_transactions_;
};

}  // namespace velkora::app
