/*
 * Counts the inbound bytes that connections hold, in total and per address, and makes room by
 * evicting the largest unfinished holder. open() admits a connection and hands out its Account;
 * charge() raises what the account holds, and release() or the destructor gives it back. All
 * counters, including the accounts' own fields, are guarded by the ledger's one mutex_, so the
 * ledger must outlive its accounts.
 */
#include "interfaces/ws/inbound_ledger.hpp"

#include <algorithm>

namespace velkora::ws {

InboundLedger::Account::Account(InboundLedger& ledger, std::string address, std::size_t& address_held,
                                std::function<void(Charge)> evict)
    : ledger_(ledger), address_(std::move(address)), address_held_(address_held), evict_(std::move(evict)) {}

InboundLedger::Account::~Account() {
    std::lock_guard lock(ledger_.mutex_);
    // Must come before the erase below: drop() writes through address_held_, which refers into the
    // map entry.
    ledger_.drop(*this);
    --ledger_.accounts_;
    if (auto it = ledger_.by_address_.find(address_); it != ledger_.by_address_.end() && --it->second.accounts == 0)
        ledger_.by_address_.erase(it);
}

std::expected<std::unique_ptr<InboundLedger::Account>, InboundLedger::Charge> InboundLedger::open(
    std::string address, std::function<void(Charge)> evict) {
    std::lock_guard lock(mutex_);
    if (accounts_ >= limits_.connections_max) return std::unexpected(Charge::over_total);
    auto it = by_address_.try_emplace(std::move(address)).first;  // a node stays where it is while the map grows
    auto& share = it->second;
    if (share.accounts >= limits_.per_address_connections_max) {
        // With a per-address limit of 0 the entry was only just created, so it is taken out again.
        if (share.accounts == 0) by_address_.erase(it);
        return std::unexpected(Charge::over_address);
    }
    ++share.accounts;
    ++accounts_;
    // The key is used because `address` may have been moved from.
    return std::unique_ptr<Account>(new Account(*this, it->first, share.held, std::move(evict)));
}

// `size` is the full amount now needed, not an increment; a smaller size leaves held_ as it is.
// Once evicted, an account gets the same bound back on every later call.
InboundLedger::Charge InboundLedger::Account::charge(std::size_t size, bool whole) {
    auto& l = ledger_;
    std::lock_guard lock(l.mutex_);
    if (evicted_ != Charge::ok) return evicted_;
    unfinished_ = true;
    if (size <= held_) {
        unfinished_ = !whole;
        return Charge::ok;
    }
    const std::size_t more = size - held_;
    // Each round evicts one holder, then both limits are tested again. With total_max 100, total_
    // 90 and this account going from 10 to 30, 110 is too much; evicting a holder of 50 leaves 40,
    // and the charge ends at 60.
    for (;;) {
        const bool over_total = l.total_ + more > l.limits_.total_max;
        if (!over_total && address_held_ + more <= l.limits_.per_address_max) break;
        // This connection would hold `size`: it goes itself unless another holds more.
        const Charge bound = over_total ? Charge::over_total : Charge::over_address;
        Account* victim = l.largest(over_total ? nullptr : &address_);
        if (victim == nullptr || victim == this || victim->held_ <= size) return bound;
        l.evict(*victim, bound);
    }
    if (held_ == 0) {
        slot_ = l.holders_.size();
        since_ = l.holds_begun_++;
        l.holders_.push_back(this);
    }
    held_ = size;
    l.total_ += more;
    address_held_ += more;
    unfinished_ = !whole;
    return Charge::ok;
}

// The bytes stay charged, but largest() no longer offers this account for eviction.
void InboundLedger::Account::finished() {
    std::lock_guard lock(ledger_.mutex_);
    unfinished_ = false;
}

void InboundLedger::Account::release() {
    std::lock_guard lock(ledger_.mutex_);
    ledger_.drop(*this);
    unfinished_ = false;
}

std::size_t InboundLedger::Account::held() const {
    std::lock_guard lock(ledger_.mutex_);
    return held_;
}

bool InboundLedger::Account::evicted() const {
    std::lock_guard lock(ledger_.mutex_);
    return evicted_ != Charge::ok;
}

std::size_t InboundLedger::held() const {
    std::lock_guard lock(mutex_);
    return total_;
}

std::size_t InboundLedger::connections() const {
    std::lock_guard lock(mutex_);
    return accounts_;
}

std::size_t InboundLedger::held_by(const std::string& address) const {
    std::lock_guard lock(mutex_);
    auto it = by_address_.find(address);
    return it == by_address_.end() ? 0 : it->second.held;
}

InboundLedger::Account* InboundLedger::largest(const std::string* address) const {
    Account* found = nullptr;
    for (Account* a : holders_) {
        if (!a->unfinished_ || (address && a->address_ != *address)) continue;
        // On equal sizes the account that began holding first is chosen.
        if (!found || a->held_ > found->held_ || (a->held_ == found->held_ && a->since_ < found->since_)) found = a;
    }
    return found;
}

// The callback runs with mutex_ held, after the bytes have been given back.
void InboundLedger::evict(Account& account, Charge bound) {
    drop(account);
    account.evicted_ = bound;
    account.unfinished_ = false;
    if (account.evict_) account.evict_(bound);
}

// Removes in constant time by moving the last holder into the freed slot, so slot_ must always
// match the position in holders_.
void InboundLedger::drop(Account& account) {
    if (account.held_ == 0) return;
    total_ -= account.held_;
    account.address_held_ -= account.held_;
    Account* last = holders_.back();
    holders_[account.slot_] = last;
    last->slot_ = account.slot_;
    holders_.pop_back();
    account.held_ = 0;
}

}  // namespace velkora::ws
