// The inbound bounds: at the total or an address's bound the holder of the most unfinished bytes
// goes, not the connection that reads next; past a connection bound no connection is let in.
#include "interfaces/ws/inbound_ledger.hpp"

#include <gtest/gtest.h>

#include <map>

namespace velkora::ws {
namespace {

using Charge = InboundLedger::Charge;

// A ledger with its accounts kept by name, which notes who was evicted and at which bound.
struct Ledger {
    explicit Ledger(InboundLedger::Limits limits) : ledger(limits) {}

    // The reference holds until the name is erased from the map. A refused connection makes
    // value() throw, so this is for connections that are expected to get in.
    InboundLedger::Account& open(const std::string& name, const std::string& address) {
        auto& account = accounts[name];
        // The callback keeps a pointer to this object, which therefore must not be moved or
        // copied. It only notes the eviction; the account stays open in the map.
        account = ledger.open(address, [this, name](Charge bound) { evictions[name] = bound; }).value();
        return *account;
    }

    // Declared before the accounts and so destroyed after them, since a closing account gives its
    // bytes back to the ledger.
    InboundLedger ledger;
    std::map<std::string, std::unique_ptr<InboundLedger::Account>> accounts;
    std::map<std::string, Charge> evictions;
};

TEST(InboundLedger, AtABoundTheLargestUnfinishedHolderGoes) {
    struct Step {
        std::string who;
        std::size_t size;
        Charge result;
        std::map<std::string, Charge> evicted;  // after the step, all so far
    };
    struct Case {
        std::string name;
        InboundLedger::Limits limits;
        std::map<std::string, std::string> addresses;
        std::vector<Step> steps;
        std::size_t total_after;
    };
    // In the first case 95 + 10 passes 100, so "big" goes and 10 remain. In the second, the
    // refused charge leaves the earlier 50 in place: 40 + 50 = 90. In the third, 40 + 20 passes
    // the address bound of 50, so "x1" goes although "y" holds more, and 45 + 20 = 65 remain.
    const std::vector<Case> cases{
        {"the big holder goes, the small message is read",
         {100, 100},
         {{"big", "a"}, {"small", "b"}},
         {{"big", 95, Charge::ok, {}}, {"small", 10, Charge::ok, {{"big", Charge::over_total}}}},
         10},
        {"the one that would hold the most goes itself",
         {100, 100},
         {{"a", "a"}, {"b", "b"}},
         {{"a", 40, Charge::ok, {}}, {"b", 50, Charge::ok, {}}, {"b", 70, Charge::over_total, {}}},
         90},
        {"an address's bound evicts within the address only",
         {200, 50},
         {{"x1", "x"}, {"x2", "x"}, {"y", "y"}},
         {{"y", 45, Charge::ok, {}}, {"x1", 40, Charge::ok, {}}, {"x2", 20, Charge::ok, {{"x1", Charge::over_address}}}},
         65},
        {"a whole message being handled is not evicted",
         {100, 100},
         {{"done", "a"}, {"next", "b"}},
         {{"done", 90, Charge::ok, {}}, {"next", 20, Charge::over_total, {}}},
         90},
        {"an evicted connection charges nothing more",
         {100, 100},
         {{"big", "a"}, {"small", "b"}},
         {{"big", 95, Charge::ok, {}},
          {"small", 10, Charge::ok, {{"big", Charge::over_total}}},
          {"big", 96, Charge::over_total, {{"big", Charge::over_total}}}},
         10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ledger l(c.limits);
        for (const auto& [name, address] : c.addresses) l.open(name, address);
        for (const auto& step : c.steps) {
            EXPECT_EQ(l.accounts[step.who]->charge(step.size), step.result) << step.who << " " << step.size;
            // Marks the message as whole before the next step charges, which takes its 90 bytes
            // out of the choice for eviction. The case is picked by the start of its name, so that
            // wording has to stay.
            if (c.name.starts_with("a whole message") && step.who == "done") l.accounts["done"]->finished();
            // Compares the whole map, so an eviction nobody expected fails as well.
            EXPECT_EQ(l.evictions, step.evicted) << step.who << " " << step.size;
        }
        // Evicted accounts are still open here, so their bytes were given back by the eviction
        // itself.
        EXPECT_EQ(l.ledger.held(), c.total_after);
    }
}

TEST(InboundLedger, ReleasedAndClosedAccountsGiveTheirBytesBack) {
    Ledger l({100, 60});
    auto& a = l.open("a", "x");
    auto& b = l.open("b", "x");
    EXPECT_EQ(a.charge(30), Charge::ok);
    // 30 + 30 reaches the address bound of 60 exactly and is still allowed.
    EXPECT_EQ(b.charge(30), Charge::ok);
    EXPECT_EQ(l.ledger.held_by("x"), 60u);
    a.release();
    EXPECT_EQ(l.ledger.held_by("x"), 30u);
    EXPECT_EQ(a.charge(30), Charge::ok);  // a new message after the last was done with
    // Destroying an account is enough to return its bytes; no release is needed first.
    l.accounts.erase("b");
    EXPECT_EQ(l.ledger.held(), 30u);
    EXPECT_EQ(l.ledger.held_by("x"), 30u);
    l.accounts.clear();
    EXPECT_EQ(l.ledger.held(), 0u);
    EXPECT_EQ(l.ledger.held_by("x"), 0u);
}

TEST(InboundLedger, ConnectionsPastABoundAreNotLetIn) {
    struct Case {
        std::string name;
        std::size_t total, per_address;
        std::vector<std::string> addresses;  // opened in turn; the last one is refused
        Charge refused;
    };
    const std::vector<Case> cases{
        {"the total bound", 3, 3, {"x", "y", "x", "z"}, Charge::over_total},
        {"an address's share", 10, 2, {"x", "y", "x", "x"}, Charge::over_address},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first two limits are for bytes and play no part, as nothing is charged here.
        InboundLedger ledger({100, 100, c.total, c.per_address});
        std::vector<std::unique_ptr<InboundLedger::Account>> open;
        // Stops one short of the end. A refusal before the last address would throw from value().
        for (std::size_t i = 0; i + 1 < c.addresses.size(); ++i) open.push_back(ledger.open(c.addresses[i], {}).value());
        auto refused = ledger.open(c.addresses.back(), {});
        // Must stop the test, because error() may only be read when there is no value.
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), c.refused);
        EXPECT_EQ(ledger.connections(), c.addresses.size() - 1);
        // A connection that closes makes room again.
        open.erase(open.begin() + 2);
        // The closed connection was the third, from "x", which frees a place both in the total and
        // in the share of "x".
        EXPECT_TRUE(ledger.open(c.addresses.back(), {}).has_value());
        // The account opened in the check above was a temporary and has closed again: with four
        // addresses, three were let in and one was closed, which leaves two.
        EXPECT_EQ(ledger.connections(), c.addresses.size() - 2);
    }
}

}  // namespace
}  // namespace velkora::ws
