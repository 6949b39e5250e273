// A connection's deadlines: one that passes is reported once, one cancelled is not, and a
// deadline re-armed from its own report goes on; what each phase of a connection allows.
#include "interfaces/ws/connection_phase.hpp"
#include "interfaces/ws/connection_timers.hpp"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

namespace velkora::ws {
namespace {

using namespace std::chrono_literals;
using Clock = ConnectionTimers::Clock;

TEST(ConnectionTimers, APassedDeadlineIsReportedOnceAndACancelledOneNever) {
    // Nothing runs this context in the background, so reports arrive only inside the poll and run
    // calls below.
    boost::asio::io_context io;
    ConnectionTimers timers(io.get_executor());
    std::vector<Deadline> reported;
    timers.arm(Deadline::write, Clock::now() - 1s, [&] { reported.push_back(Deadline::write); });
    timers.arm(Deadline::ping, Clock::now() + 1h, [&] { reported.push_back(Deadline::ping); });
    timers.arm(Deadline::inbound, Clock::now() + 1h, [&] { reported.push_back(Deadline::inbound); });
    // A deadline already in the past is not reported from within arm: it stays armed until the
    // context runs.
    EXPECT_TRUE(timers.armed(Deadline::write));
    EXPECT_TRUE(timers.armed(Deadline::ping));

    // Runs what is ready and returns, so the deadlines an hour away do not hold it up.
    io.poll();
    EXPECT_EQ(reported, std::vector{Deadline::write});
    EXPECT_FALSE(timers.armed(Deadline::write));
    EXPECT_TRUE(timers.armed(Deadline::ping));

    timers.cancel(Deadline::inbound);
    io.poll();
    EXPECT_FALSE(timers.armed(Deadline::inbound));
    EXPECT_TRUE(timers.armed(Deadline::ping));

    timers.cancel_all();
    // Returns once no work is left. A wait that cancel_all missed would keep it here for an hour.
    io.run();
    EXPECT_EQ(reported, std::vector{Deadline::write});
    EXPECT_FALSE(timers.armed(Deadline::ping));
}

TEST(ConnectionTimers, ADeadlineReArmedFromItsReportFollowsTheLastExpiry) {
    boost::asio::io_context io;
    ConnectionTimers timers(io.get_executor());
    // Far enough back that all three expiries have already passed, so the test need not wait for
    // them.
    const auto first = Clock::now() - 10s;
    std::vector<Clock::time_point> expiries;
    // A named std::function, because the report has to hand itself to arm again.
    std::function<void()> tick = [&] {
        expiries.push_back(timers.expiry(Deadline::ping));
        // Counts from the last expiry and not from the clock, so a late report does not shift the
        // beat: the second expiry is first + 1s, although ten seconds have gone by. Stopping at
        // three lets run return.
        if (expiries.size() < 3) timers.arm(Deadline::ping, timers.expiry(Deadline::ping) + 1s, tick);
    };
    timers.arm(Deadline::ping, first, tick);
    io.run();
    EXPECT_EQ(expiries, (std::vector{first, first + 1s, first + 2s}));
    EXPECT_FALSE(timers.armed(Deadline::ping));
}

TEST(ConnectionPhase, OnlyAnOpenConnectionReadsWritesPingsAndArmsDeadlines) {
    // Being constexpr, these also require that the rules can be worked out at compile time.
    constexpr auto connecting = rules_of(Phase::connecting);
    constexpr auto open = rules_of(Phase::open);
    EXPECT_FALSE(connecting.read || connecting.write || connecting.ping || connecting.arm);
    EXPECT_TRUE(open.read && open.write && open.ping && open.arm);
    EXPECT_TRUE(connecting.report_end && open.report_end);
    EXPECT_EQ(connecting.on_shutdown, OnShutdown::cut);
    EXPECT_EQ(open.on_shutdown, OnShutdown::close);
    // Both phases after open share the same answers. The end is not reported again, and a shutdown
    // has nothing left to do.
    for (auto phase : {Phase::closing, Phase::closed}) {
        const auto r = rules_of(phase);
        EXPECT_FALSE(r.read || r.write || r.ping || r.arm || r.report_end);
        EXPECT_EQ(r.on_shutdown, OnShutdown::nothing);
    }
}

}  // namespace
}  // namespace velkora::ws
