/*
 * Checks how station sessions are registered, replaced and removed, and how texts travel from any
 * thread to the coroutine that writes them out. A test makes a queue and moves its sender into the
 * registry, or keeps it to send directly; the receiver is awaited on an io_context, and the watch
 * tells whether the connection was evicted. A second registration for the same id evicts the
 * first, while an ordinary unregister starts a short period in which reconnecting is refused.
 * Dropping the sender closes the queue for the writer, and dropping the receiver makes later sends
 * fail.
 */
#include "application/charging/session/registry.hpp"
#include "shared/metrics/metrics.hpp"
#include "shared/logging/log.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

namespace velkora::app {
namespace {

using domain::OcppVersion;
using namespace std::chrono_literals;

// Each test gets a fresh registry, so connection ids start at 1 again. The metrics come first
// because members are built in order and the registry's constructor takes them. The 1000 ms is the
// reconnect window, kept at one second so that a test can wait it out.
struct RegistryTest : ::testing::Test {
    shared::metrics::Registry metrics;
    SessionRegistry registry{SessionRegistry::Settings{1000ms}, metrics};
    double gauge() const { return metrics.gauge_value("ocpp_connected_stations"); }
};

// The gauge counts stations, not connections, so it stays at 1 through a replacement. Connection
// ids rise with each registration, here 1, 2 and 3, and only the id holding the session can
// unregister it.
TEST_F(RegistryTest, RegistersEvictsAndUnregistersOnlyTheOwningConnection) {
    auto q1 = make_outbound_queue();
    auto first = registry.register_session("CP1", std::move(q1.sender), OcppVersion::V16);
    ASSERT_TRUE(std::holds_alternative<Registered>(first));
    EXPECT_EQ(std::get<Registered>(first).connection_id, 1u);
    EXPECT_EQ(gauge(), 1.0);

    auto q2 = make_outbound_queue();
    auto second = registry.register_session("CP1", std::move(q2.sender), OcppVersion::V201);
    ASSERT_TRUE(std::holds_alternative<Replaced>(second));
    EXPECT_EQ(std::get<Replaced>(second).connection_id, 2u);
    // The evicted part describes the older connection, hence V16 although the new one speaks
    // 2.0.1.
    EXPECT_EQ(std::get<Replaced>(second).evicted.ocpp_version, OcppVersion::V16);
    EXPECT_TRUE(q1.watch.evicted());
    EXPECT_FALSE(q2.watch.evicted());
    EXPECT_EQ(gauge(), 1.0);

    EXPECT_FALSE(registry.unregister("CP1", 1));  // the evicted connection changes nothing...
    auto q3 = make_outbound_queue();
    // Had the stale unregister above started the reconnect window, this would come back as
    // Debounced instead of Replaced.
    EXPECT_TRUE(std::holds_alternative<Replaced>(registry.register_session("CP1", std::move(q3.sender), OcppVersion::V16)));
    EXPECT_EQ(registry.get_version("CP1"), OcppVersion::V16);  // ...and recorded no debounce time
    EXPECT_TRUE(registry.unregister("CP1", 3));
    EXPECT_EQ(gauge(), 0.0);
    EXPECT_FALSE(registry.is_connected("CP1"));
}

TEST_F(RegistryTest, DebouncesAReconnectAfterAnUnregisterButNotAfterAForcedOne) {
    auto q = make_outbound_queue();
    auto id = std::get<Registered>(registry.register_session("CP1", std::move(q.sender), OcppVersion::V16)).connection_id;
    registry.unregister("CP1", id);
    auto again = make_outbound_queue();
    auto refused = registry.register_session("CP1", std::move(again.sender), OcppVersion::V16);
    ASSERT_TRUE(std::holds_alternative<Debounced>(refused));
    // Almost the whole 1000 ms is left and is reported as 1, not cut down to 0, which would tell
    // the station to retry at once.
    EXPECT_EQ(std::get<Debounced>(refused).retry_after_seconds, 1);
    EXPECT_EQ(gauge(), 0.0);
    // 100 ms more than the window, so the next registration falls outside it.
    std::this_thread::sleep_for(1100ms);
    auto later = make_outbound_queue();
    EXPECT_TRUE(std::holds_alternative<Registered>(registry.register_session("CP1", std::move(later.sender), OcppVersion::V16)));

    // A forced removal starts no window, so the registration that follows at once is accepted.
    registry.force_unregister("CP1");
    EXPECT_EQ(gauge(), 0.0);
    auto after_force = make_outbound_queue();
    EXPECT_TRUE(std::holds_alternative<Registered>(
        registry.register_session("CP1", std::move(after_force.sender), OcppVersion::V16)));
}

TEST(RegistryDebounce, GivesTheWholeSecondsLeftOfATwoSecondWindow) {
    shared::metrics::Registry metrics;
    // Default settings give a window of two seconds, which the expected answer of 2 relies on;
    // changing the default breaks this test.
    SessionRegistry registry(SessionRegistry::Settings{}, metrics);
    auto q = make_outbound_queue();
    auto id = std::get<Registered>(registry.register_session("CP1", std::move(q.sender), OcppVersion::V16)).connection_id;
    registry.unregister("CP1", id);
    auto again = make_outbound_queue();
    auto refused = registry.register_session("CP1", std::move(again.sender), OcppVersion::V16);
    EXPECT_EQ(std::get<Debounced>(refused).retry_after_seconds, 2);
}

TEST_F(RegistryTest, SendsThroughTheQueueAndReportsMissingSessionsAndStoppedWriters) {
    EXPECT_EQ(registry.send_to("NONE", "x").error(), "Charge point NONE not connected");
    auto q = make_outbound_queue();
    registry.register_session("CP1", std::move(q.sender), OcppVersion::V16);
    // Asserted because the coroutine below waits for exactly two texts and would park on a missing
    // one.
    ASSERT_TRUE(registry.send_to("CP1", "a"));
    ASSERT_TRUE(registry.send_to("CP1", "b"));

    boost::asio::io_context io;
    auto texts = boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<std::vector<std::string>> {
            std::vector<std::string> out;
            for (int i = 0; i < 2; ++i) out.push_back((co_await q.receiver.next()).text);
            co_return out;
        },
        boost::asio::use_future);
    // The coroutine only makes progress inside run(), on this thread; once run() returns, the
    // future already holds both texts.
    io.run();
    EXPECT_EQ(texts.get(), (std::vector<std::string>{"a", "b"}));

    q.receiver = OutboundReceiver{};  // the writer stopped
    EXPECT_EQ(registry.send_to("CP1", "c").error(), "Failed to send message: channel closed");
    // A failed send does not remove the session: the station stays listed as connected until it is
    // unregistered or replaced.
    EXPECT_EQ(registry.connected_ids(), std::vector<std::string>{"CP1"});
}

TEST_F(RegistryTest, ActivityIsMarkedOnTheRegistrationItselfNeverOnANewerOne) {
    auto q = make_outbound_queue();
    const auto first = std::get<Registered>(registry.register_session("CP1", std::move(q.sender), OcppVersion::V16));
    // Lets the clock move on, so that the activity time set below is strictly later than the
    // connection time.
    std::this_thread::sleep_for(2ms);
    {
        // The registration hands out a weak handle. This strong one must end with the block, or
        // the evicted session would be kept alive and the later check for expiry would fail.
        const auto session = first.session.lock();  // let go before the eviction below
        ASSERT_NE(session, nullptr);
        session->touch(std::chrono::system_clock::now());
    }
    auto q2 = make_outbound_queue();
    const auto replaced = std::get<Replaced>(registry.register_session("CP1", std::move(q2.sender), OcppVersion::V16));
    EXPECT_GT(replaced.evicted.last_activity, replaced.evicted.connected_since);
    // The evicted registration is gone with its queue: a late frame of the old connection marks nothing.
    EXPECT_TRUE(first.session.expired());
    EXPECT_TRUE(q.watch.evicted());
    ASSERT_FALSE(replaced.session.expired());
    const auto newer = replaced.session.lock();
    EXPECT_EQ(newer->connection_id(), replaced.connection_id);
    // Both times are still equal, which shows that the earlier touch went to the old session and
    // did not carry over.
    EXPECT_EQ(newer->last_activity(), newer->connected_since());
}

// The bound may be filled exactly: 5 + 5 = 10 is accepted, and "x" as the eleventh byte is
// refused.
TEST(OutboundQueue, RefusesTextsBeyondItsByteBoundAndTellsTheWriter) {
    auto q = make_outbound_queue(10);
    EXPECT_TRUE(q.sender.send("12345"));
    EXPECT_TRUE(q.sender.send("67890"));
    auto refused = q.sender.send("x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "outbound queue full");
    // Once over, everything is refused, also what would fit again.
    EXPECT_FALSE(q.sender.send(""));

    boost::asio::io_context io;
    auto next = boost::asio::co_spawn(io, q.receiver.next(), boost::asio::use_future);
    io.run();
    // The overflow is reported ahead of the two texts still queued, so the writer learns of it on
    // its very next wait.
    EXPECT_EQ(next.get().kind, OutboundReceiver::Next::Kind::overflowed);

    // Sent texts free their room.
    auto r = make_outbound_queue(10);
    EXPECT_TRUE(r.sender.send("1234567890"));
    boost::asio::io_context io2;
    auto first = boost::asio::co_spawn(io2, r.receiver.next(), boost::asio::use_future);
    io2.run();
    EXPECT_EQ(first.get().text, "1234567890");
    // Taking the first text gave back its 10 bytes; otherwise this one would bring the total to 20
    // and be refused.
    EXPECT_TRUE(r.sender.send("abcdefghij"));
}

// The writer parks on an empty queue; texts and the close from several threads at once each reach
// it (none is lost while it is between two waits), texts in their sender's order.
TEST(OutboundQueue, AWaitingWriterSeesEveryTextAndTheCloseFromAnyThread) {
    constexpr int kSenders = 4, kTexts = 2000;
    auto q = make_outbound_queue();
    boost::asio::io_context io;
    // Two threads run the io_context, so the strand is what keeps the writer's coroutine on one
    // thread at a time.
    auto strand = boost::asio::make_strand(io);
    // next holds, per sender, the number expected from it next; order is checked within a sender
    // only, as the senders interleave freely.
    struct Seen {
        std::vector<int> next = std::vector<int>(kSenders, 0);
        int texts = 0;
        bool in_order = true;
    };
    auto done = boost::asio::co_spawn(
        strand,
        [](OutboundReceiver receiver) -> boost::asio::awaitable<Seen> {
            Seen seen;
            for (;;) {
                auto n = co_await receiver.next();
                // The close arrives after the texts queued before it, so leaving the loop here
                // loses none of them.
                if (n.kind == OutboundReceiver::Next::Kind::closed) break;
                // A text is "sender:number", so "3:1999" gives 3 and 1999. Reading one digit for
                // the sender works only while there are at most ten.
                const int sender = n.text[0] - '0', seq = std::stoi(n.text.substr(2));
                seen.in_order = seen.in_order && seq == seen.next[sender];
                seen.next[sender] = seq + 1;
                ++seen.texts;
            }
            co_return seen;
        }(std::move(q.receiver)),
        boost::asio::use_future);
    std::vector<std::jthread> runners;
    // Started after the coroutine was spawned, so run() finds work and does not return at once.
    for (int i = 0; i < 2; ++i) runners.emplace_back([&io] { io.run(); });
    {
        // The block joins the senders before the queue is closed, so all 4 * 2000 = 8000 sends are
        // done by then.
        std::vector<std::jthread> senders;
        for (int t = 0; t < kSenders; ++t)
            senders.emplace_back([&q, t] {
                for (int i = 0; i < kTexts; ++i) {
                    ASSERT_TRUE(q.sender.send(std::to_string(t) + ":" + std::to_string(i)));
                    if (i % 100 == 0) std::this_thread::yield();
                }
            });
    }
    q.sender = OutboundSender{};  // the close
    ASSERT_EQ(done.wait_for(60s), std::future_status::ready) << "the writer missed a ring";
    const auto seen = done.get();
    EXPECT_EQ(seen.texts, kSenders * kTexts);
    EXPECT_TRUE(seen.in_order);
}

// A text queued on the writer's own strand (the reader answering) is taken by the writer before
// the send returns, so the answer's write starts on that thread without a hop.
TEST(OutboundQueue, ATextSentOnTheWritersStrandIsTakenBeforeTheSendReturns) {
    auto q = make_outbound_queue();
    boost::asio::io_context io;
    auto strand = boost::asio::make_strand(io);
    std::vector<std::string> taken;
    boost::asio::co_spawn(
        strand,
        [&taken](OutboundReceiver receiver) -> boost::asio::awaitable<void> {
            for (;;) {
                auto n = co_await receiver.next();
                if (n.kind != OutboundReceiver::Next::Kind::text) co_return;
                taken.push_back(std::move(n.text));
            }
        }(std::move(q.receiver)),
        boost::asio::detached);
    std::vector<std::size_t> seen_after_send;
    // Posted to the same strand after the coroutine, so the writer is already waiting on the empty
    // queue when the first text is sent.
    boost::asio::post(strand, [&] {
        for (const char* text : {"a", "b"}) {
            ASSERT_TRUE(q.sender.send(text));
            // The size is read right after each send: 1 and then 2 if the writer ran within it,
            // but 0 both times if it had to wait for this handler to finish.
            seen_after_send.push_back(taken.size());
        }
        // Closing the queue ends the writer's loop.
        q.sender = OutboundSender{};
    });
    io.run();
    EXPECT_EQ(taken, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(seen_after_send, (std::vector<std::size_t>{1, 2}));
}

}  // namespace
}  // namespace velkora::app
