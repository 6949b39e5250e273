#pragma once
// What station connections hold, bounded in total and per address: the connections themselves
// (each a descriptor, from its accept on) and the bytes of messages being read. At a byte bound
// the connection holding the most unfinished bytes (overall, or of that address) is let go, not
// the one that happens to read next, so a station sending small messages is never closed for what
// others hold. A connection past a connection bound is not let in at all.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace velkora::ws {

class InboundLedger {
public:
    struct Limits {
        std::size_t total_max = 0;        // all connections together
        std::size_t per_address_max = 0;  // all connections of one address together
        // Open connections, all addresses together and of one address.
        std::size_t connections_max = std::numeric_limits<std::size_t>::max();
        std::size_t per_address_connections_max = std::numeric_limits<std::size_t>::max();
    };

    enum class Charge { ok, over_total, over_address };

    // One connection's share. `evict` is called with the bound (under the ledger's lock, on the
    // thread of another connection) when the connection must give its bytes up: it should only
    // ask the connection to end. Its bytes count no more from that moment, and every later
    // charge of it fails with that bound.
    class Account {
    public:
        ~Account();
        Account(const Account&) = delete;
        Account& operator=(const Account&) = delete;

        // Raises what the connection holds to `size` bytes of an unfinished message. When that
        // passes a bound, the holder of the most unfinished bytes (of all, or of this address) is
        // evicted; when that is this connection, nothing is charged and the bound is returned.
        // `whole`: the message is complete with these bytes, as charge and finished together.
        Charge charge(std::size_t size, bool whole = false);
        // The message is whole: its bytes stay counted, but it is no longer one to evict.
        void finished();
        // The message is done with: its bytes are given back.
        void release();

        std::size_t held() const;
        bool evicted() const;

    private:
        friend class InboundLedger;
        Account(InboundLedger& ledger, std::string address, std::size_t& address_held, std::function<void(Charge)> evict);

        InboundLedger& ledger_;
        std::string address_;
        std::size_t& address_held_;  // its address's total, kept while the address has an account
        std::function<void(Charge)> evict_;
        // Guarded by the ledger's mutex.
        std::size_t held_ = 0;
        bool unfinished_ = false;
        std::size_t slot_ = 0;      // its place in holders_ while it holds bytes
        std::uint64_t since_ = 0;   // when it began to hold them: of equal holders the earliest goes
        Charge evicted_ = Charge::ok;  // the bound it was evicted for
    };

    explicit InboundLedger(Limits limits) : limits_(limits) {}

    // The share of a new connection from `address`, which counts as open until the account is
    // destroyed; the ledger must outlive it. With the connection bound in total or of the
    // address reached there is none: the error names the bound.
    std::expected<std::unique_ptr<Account>, Charge> open(std::string address, std::function<void(Charge)> evict);

    const Limits& limits() const { return limits_; }
    std::size_t held() const;
    std::size_t held_by(const std::string& address) const;
    std::size_t connections() const;

private:
    // The unfinished holder of the most bytes (of `address` when given); none when there is none.
    Account* largest(const std::string* address) const;
    void evict(Account& account, Charge bound);
    void drop(Account& account);

    Limits limits_;
    mutable std::mutex mutex_;
    std::size_t total_ = 0;
    std::size_t accounts_ = 0;
    // Per address: the bytes its connections hold, and how many accounts it has open. An entry
    // lives as long as its accounts, so a message charged and given back touches no map.
    struct AddressShare {
        std::size_t held = 0;
        std::size_t accounts = 0;
    };
    std::unordered_map<std::string, AddressShare> by_address_;
    // Accounts holding bytes that still count, in no order: each knows its place, so giving bytes
    // back costs the same however many stations hold some.
    std::vector<Account*> holders_;
    std::uint64_t holds_begun_ = 0;
};

}  // namespace velkora::ws
