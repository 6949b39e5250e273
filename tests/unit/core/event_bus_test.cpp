/*
 * Drives the event bus from both ends: events are published, then read back by polling with
 * try_receive or by awaiting receive or recv inside run_async. Where counts or log lines are
 * checked, the test has its own metrics registry or log capture, so exact values can be compared.
 * The bounded buffer is tested by publishing more events than the bus holds before anything is
 * read. The later tests cover waiting: a publish from another thread, the destruction of the bus,
 * and a shutdown signal each end a pending read.
 */
#include "application/events/event_bus.hpp"
#include "shared/logging/log.hpp"
#include "shared/metrics/metrics.hpp"
#include "shared/shutdown/shutdown.hpp"
#include "support/run_async.hpp"

#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include <gtest/gtest.h>

#include <thread>

using namespace velkora::app;
using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
using boost::asio::awaitable;
namespace lg = velkora::log;
namespace metrics = velkora::shared::metrics;

namespace {

// Only the transaction id varies, so it serves as the marker by which tx_of tells one message from
// another.
Event started(std::int32_t tx) { return TransactionStartedEvent{"CP1", 1, tx, "TAG", 0, velkora::shared::utc_now()}; }

// Matches on the message but returns line(), which also carries the key=value fields. Records from
// other log targets are dropped, so they can't upset an exact comparison of the result.
std::vector<std::string> lines(const lg::Capture& cap, std::string_view prefix) {
    std::vector<std::string> out;
    for (const auto& r : cap.records()) {
        if (r.target == "events" && r.message.starts_with(prefix)) out.push_back(r.line());
    }
    return out;
}

// std::get throws if the event is of another kind, so a wrong message fails the test instead of
// yielding a made-up id.
std::int32_t tx_of(const EventPtr& e) { return std::get<TransactionStartedEvent>(e->event).transaction_id; }

}  // namespace

// Metrics are counted on publish, whether or not anyone is there to receive the event.
TEST(EventBus, PublishWithoutSubscribersCountsAndDrops) {
    metrics::Registry registry;
    EventBus bus(EventBus::kDefaultCapacity, registry);
    lg::Capture cap;
    bus.publish(started(1));
    bus.publish(TransactionBilledEvent{"CP1", 1});
    bus.publish(HeartbeatEvent{"CP2"});
    // An event without a charge point is still logged, with charge_point_id=none.
    bus.publish(ErrorEvent{std::nullopt, "x", "y"});

    EXPECT_EQ(registry.counter_value("ocpp_events_total", {{"type", "transaction_started"}}), 1);
    EXPECT_EQ(registry.counter_value("ocpp_events_total", {{"type", "transaction_billed"}}), 1);
    EXPECT_EQ(registry.counter_value("ocpp_events_total", {{"type", "heartbeat_received"}}), 1);
    EXPECT_EQ(registry.counter_value("ocpp_transactions_total", {{"status", "started"}}), 1);
    EXPECT_EQ(registry.counter_value("ocpp_transactions_total", {{"status", "billed"}}), 1);
    // No stopped event was published, and a counter that was never raised reads as 0.
    EXPECT_EQ(registry.counter_value("ocpp_transactions_total", {{"status", "stopped"}}), 0);
    // Comparing the whole vector checks the order too, and that each publish logs exactly one
    // line. The prefix also matches the form with a subscriber count, so a line of that kind would
    // show up here as a mismatch.
    EXPECT_EQ(lines(cap, "Event published"),
              (std::vector<std::string>{
                  "Event published (no subscribers) event_type=transaction_started charge_point_id=CP1",
                  "Event published (no subscribers) event_type=transaction_billed charge_point_id=CP1",
                  "Event published (no subscribers) event_type=heartbeat_received charge_point_id=CP2",
                  "Event published (no subscribers) event_type=error charge_point_id=none"}));
    for (const auto& r : cap.records()) {
        if (r.message.starts_with("Event published")) {
            EXPECT_EQ(r.level, lg::Level::debug);
        }
    }

    // A subscriber sees only what is published after it joins. nullopt means that nothing is
    // waiting while the bus still exists; a destroyed bus gives BusClosed instead.
    auto late = bus.subscribe();
    EXPECT_EQ(late.try_receive(), std::nullopt);
}

TEST(EventBus, EverySubscriberGetsTheSameMessage) {
    metrics::Registry registry;
    EventBus bus(8, registry);
    auto a = bus.subscribe();
    auto b = bus.subscribe();
    lg::Capture cap;
    bus.publish(started(5));
    EXPECT_EQ(lines(cap, "Event published"),
              std::vector<std::string>{"Event published event_type=transaction_started charge_point_id=CP1 subscribers=2"});
    // try_receive gives an optional around a variant, so emptiness must be ruled out before
    // std::get picks the alternative.
    auto ra = a.try_receive();
    auto rb = b.try_receive();
    ASSERT_TRUE(ra && rb);
    auto ea = std::get<EventPtr>(*ra);
    auto eb = std::get<EventPtr>(*rb);
    EXPECT_EQ(ea->id, eb->id);
    EXPECT_EQ(ea.get(), eb.get());  // shared, not copied
    // One publish leaves one message per subscriber, so the second read finds nothing.
    EXPECT_EQ(a.try_receive(), std::nullopt);
}

// The bus holds 1024 messages. After 1030 publishes without a read, the oldest 1030 - 1024 = 6 are
// gone, and 7 to 1030 can still be read.
TEST(EventBus, LaggingSubscriberIsToldHowManyItMissed) {
    metrics::Registry registry;
    EventBus bus(EventBus::kDefaultCapacity, registry);
    auto sub = bus.subscribe();
    for (int i = 1; i <= 1030; ++i) bus.publish(started(i));

    // Created after the publishing, so the warning it holds comes from the read: the loss is
    // noticed and logged when the subscriber next receives, not when the messages are overwritten.
    lg::Capture cap;
    // The lag notice takes up a read of its own, ahead of the oldest message that survived.
    auto first = sub.try_receive();
    ASSERT_TRUE(first);
    ASSERT_TRUE(std::holds_alternative<Lagged>(*first));
    EXPECT_EQ(std::get<Lagged>(*first).missed, 6u);
    auto warn = lines(cap, "Subscriber lagged");
    EXPECT_EQ(warn, std::vector<std::string>{"Subscriber lagged missed=6"});
    EXPECT_TRUE(cap.contains(lg::Level::warn, "Subscriber lagged"));

    // Checks that the remaining 1024 messages come in order without a gap. The asserts stop at the
    // first wrong one, which avoids a flood of follow-on failures.
    for (int expected = 7; expected <= 1030; ++expected) {
        auto got = sub.try_receive();
        ASSERT_TRUE(got && std::holds_alternative<EventPtr>(*got)) << expected;
        ASSERT_EQ(tx_of(std::get<EventPtr>(*got)), expected);
    }
    EXPECT_EQ(sub.try_receive(), std::nullopt);
}

// receive and try_receive hand a Lagged result to the caller, while recv passes over it and
// returns the next message. The loss is still logged as a warning.
TEST(EventBus, RecvSkipsLagNoticesInCoroutines) {
    boost::asio::io_context io;
    metrics::Registry registry;
    EventBus bus(4, registry);
    auto sub = bus.subscribe();
    for (int i = 1; i <= 10; ++i) bus.publish(started(i));
    lg::Capture cap;
    // With room for 4 of the 10 events, 1 to 6 are lost and 7 is the oldest left. The result of
    // recv is dereferenced unchecked because it is empty only once the bus is gone, and this bus
    // outlives the call.
    auto got =
        velkora::test::run_async(io, [&]() -> awaitable<std::int32_t> { co_return tx_of(*co_await sub.recv()); });
    EXPECT_EQ(got, 7);
    EXPECT_TRUE(cap.contains(lg::Level::warn, "Subscriber lagged missed=6"));
}

TEST(EventBus, SubscribeAndDropLogCounts) {
    metrics::Registry registry;
    EventBus bus(8, registry);
    lg::Capture cap;
    // Held by pointer so that it can be destroyed in mid-test. Moving the subscriber into the heap
    // object must not count as a disconnect, as the expected log lines show.
    auto a = std::make_unique<EventSubscriber>(bus.subscribe());
    auto b = bus.subscribe();
    EXPECT_EQ(bus.subscriber_count(), 2u);
    a.reset();
    EXPECT_EQ(bus.subscriber_count(), 1u);
    std::vector<std::string> expected{"New event subscriber total=1", "New event subscriber total=2",
                                      "Event subscriber disconnected remaining=1"};
    // Collects every record of the events target without a prefix filter, so an unexpected extra
    // line would fail the comparison. b is still alive here, hence the single disconnect line.
    std::vector<std::string> got;
    for (const auto& r : cap.records()) {
        if (r.target == "events") {
            EXPECT_EQ(r.level, lg::Level::info);
            got.push_back(r.line());
        }
    }
    EXPECT_EQ(got, expected);
}

TEST(EventBus, WaitingReceiverWakesOnPublishFromAnotherThread) {
    boost::asio::io_context io;
    auto bus = create_event_bus();
    EXPECT_EQ(bus->capacity(), 1024u);
    auto sub = bus->subscribe();
    // The delay gives the coroutine time to suspend in receive before the publish. Should the
    // publish come first, the bus holds the message and the result is the same. The thread must be
    // joined before its object goes out of scope, because destroying a joinable std::thread ends
    // the process.
    auto got = velkora::test::run_async(io, [&]() -> awaitable<std::int32_t> {
        std::thread publisher([&] {
            std::this_thread::sleep_for(10ms);
            bus->publish(started(42));
        });
        auto r = co_await sub.receive();
        publisher.join();
        co_return tx_of(std::get<EventPtr>(r));
    });
    EXPECT_EQ(got, 42);
}

TEST(EventBus, DestroyedBusEndsAWaitingRecv) {
    boost::asio::io_context io;
    auto bus = std::make_shared<EventBus>(8);
    auto sub = bus->subscribe();
    // Published before the reading starts, so the bus still holds it for the subscriber when the
    // loop begins.
    bus->publish(HeartbeatEvent{"CP1"});
    auto drained = velkora::test::run_async(io, [&]() -> awaitable<int> {
        int n = 0;
        // Runs beside the loop on the same executor and drops the only shared_ptr to the bus while
        // recv is waiting. The loop counts the held message, then recv returns empty and ends it,
        // so n is 1.
        boost::asio::co_spawn(
            co_await boost::asio::this_coro::executor,
            [&]() -> awaitable<void> {
                co_await velkora::test::sleep_for(10ms);
                bus.reset();
            },
            boost::asio::detached);
        while (auto e = co_await sub.recv()) ++n;  // the held message first, then the end
        co_return n;
    });
    EXPECT_EQ(drained, 1);
    // The end of the bus stays visible to later reads as BusClosed, which sets it apart from a
    // queue that is merely empty.
    EXPECT_TRUE(std::holds_alternative<BusClosed>(*sub.try_receive()));
}

TEST(EventBus, ReceiveIsCancelledByShutdown) {
    boost::asio::io_context io;
    metrics::Registry registry;
    EventBus bus(8, registry);
    auto sub = bus.subscribe();
    velkora::shared::ShutdownSignal signal;
    auto which = velkora::test::run_async(io, [&]() -> awaitable<std::size_t> {
        boost::asio::co_spawn(
            co_await boost::asio::this_coro::executor,
            [&]() -> awaitable<void> {
                co_await velkora::test::sleep_for(5ms);
                signal.trigger();
            },
            boost::asio::detached);
        // Nothing has been published, so receive is still pending when the signal fires after 5
        // ms. The operator completes with the first side to finish and cancels the other.
        auto r = co_await (sub.receive() || signal.wait());
        co_return r.index();
    });
    EXPECT_EQ(which, 3u);  // `||` flattens Received's three alternatives; the fourth is the shutdown
    // The subscriber still works after a cancelled receive.
    bus.publish(started(3));
    auto again = velkora::test::run_async(
        io, [&]() -> awaitable<std::int32_t> { co_return tx_of(std::get<EventPtr>(co_await sub.receive())); });
    EXPECT_EQ(again, 3);
}
