// The task group, the stoppable adapter and the listener on a real multi-threaded runtime.
#include "shared/async/listener.hpp"
#include "shared/async/runtime.hpp"
#include "shared/async/task_group.hpp"
#include "shared/async/wake_signal.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <stdexcept>
#include <vector>

namespace velkora::shared::test {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using tcp = asio::ip::tcp;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// Waits on a timer far in the future; records how the wait ended.
asio::awaitable<void> park(std::atomic<int>& aborted) {
    asio::steady_timer timer(co_await asio::this_coro::executor, 1h);
    auto [ec] = co_await timer.async_wait(kTuple);
    if (ec == asio::error::operation_aborted) ++aborted;
}

template <typename T>
bool ready_within(std::future<T>& future, std::chrono::milliseconds limit) {
    return future.wait_for(limit) == std::future_status::ready;
}

struct TaskGroupTest : ::testing::Test {
    Runtime runtime{3};
    asio::any_io_executor strand() { return asio::make_strand(runtime.executor()); }

    std::future<bool> wait_idle(const TaskGroup& group, std::chrono::milliseconds timeout) {
        return asio::co_spawn(runtime.executor(), group.wait_idle(timeout), asio::use_future);
    }
    std::future<void> wait_idle(const TaskGroup& group) {
        return asio::co_spawn(runtime.executor(), group.wait_idle(), asio::use_future);
    }
};

TEST_F(TaskGroupTest, StopCancelsEveryChildAndTheWaitEndsAfterTheLast) {
    TaskGroup group;
    std::atomic<int> aborted{0};
    std::atomic<int> ended{0};
    constexpr int kChildren = 20;
    for (int i = 0; i < kChildren; ++i)
        ASSERT_TRUE(group.spawn(strand(), park(aborted), [&](std::exception_ptr error) {
            EXPECT_FALSE(error);
            ++ended;
        }));
    EXPECT_EQ(group.running(), std::size_t{kChildren});
    auto idle = wait_idle(group);
    EXPECT_FALSE(ready_within(idle, 50ms));

    group.stop();
    ASSERT_TRUE(ready_within(idle, 5s));
    idle.get();
    // Every child saw the cancellation, and its end was reported before the wait returned.
    EXPECT_EQ(aborted.load(), kChildren);
    EXPECT_EQ(ended.load(), kChildren);
    EXPECT_EQ(group.running(), 0u);
    EXPECT_TRUE(group.stopping());
}

TEST_F(TaskGroupTest, TheWaitReturnsOnlyAfterTheLastChildAndMember) {
    TaskGroup group;
    WakeSignal first_go(runtime.executor());
    WakeSignal second_go(runtime.executor());
    std::atomic<int> ended{0};
    auto gated = [&](const WakeSignal& go) -> asio::awaitable<void> {
        co_await go.wait();
        ++ended;
    };
    ASSERT_TRUE(group.spawn(strand(), gated(first_go)));
    ASSERT_TRUE(group.spawn(strand(), gated(second_go)));
    auto member = std::make_optional(group.join());

    auto idle = wait_idle(group);
    first_go.ring();
    EXPECT_FALSE(ready_within(idle, 100ms));
    second_go.ring();
    EXPECT_FALSE(ready_within(idle, 100ms));  // the member still counts
    EXPECT_EQ(ended.load(), 2);
    member.reset();
    ASSERT_TRUE(ready_within(idle, 5s));

    // Idle already: a new wait ends at once; the group is not stopped by being idle.
    auto again = wait_idle(group, 1h);
    ASSERT_TRUE(ready_within(again, 5s));
    EXPECT_TRUE(again.get());
    EXPECT_FALSE(group.stopping());
}

TEST_F(TaskGroupTest, ABoundedWaitGivesUpWhileATaskRuns) {
    TaskGroup group;
    auto member = group.join();
    auto idle = wait_idle(group, 30ms);
    ASSERT_TRUE(ready_within(idle, 5s));
    EXPECT_FALSE(idle.get());
    EXPECT_EQ(group.running(), 1u);
}

TEST_F(TaskGroupTest, SpawnAfterStopIsRefusedAndNeverRuns) {
    TaskGroup group;
    group.stop();
    group.stop();  // idempotent
    std::atomic<bool> ran{false};
    std::atomic<bool> ended{false};
    auto body = [&]() -> asio::awaitable<void> {
        ran = true;
        co_return;
    };
    EXPECT_FALSE(group.spawn(strand(), body(), [&](std::exception_ptr) { ended = true; }));
    auto idle = wait_idle(group, 1s);
    ASSERT_TRUE(ready_within(idle, 5s));
    EXPECT_TRUE(idle.get());
    EXPECT_FALSE(ran.load());
    EXPECT_FALSE(ended.load());
}

TEST_F(TaskGroupTest, CopiesShareOneGroupAndAChildsExceptionReachesItsEnd) {
    TaskGroup group;
    const TaskGroup copy = group;
    std::promise<std::string> failure;
    auto failing = []() -> asio::awaitable<void> {
        co_await asio::this_coro::executor;
        throw std::runtime_error("broken child");
    };
    ASSERT_TRUE(copy.spawn(strand(), failing(), [&](std::exception_ptr error) {
        try {
            if (error) std::rethrow_exception(error);
            failure.set_value("");
        } catch (const std::exception& e) {
            failure.set_value(e.what());
        }
    }));
    auto reported = failure.get_future();
    ASSERT_TRUE(ready_within(reported, 5s));
    EXPECT_EQ(reported.get(), "broken child");
    auto idle = wait_idle(group);
    ASSERT_TRUE(ready_within(idle, 5s));
    copy.stop();
    EXPECT_TRUE(group.stopping());
}

// A stoppable child: the stop becomes one request, the work finishes in its own time and the
// group waits for it.
TEST_F(TaskGroupTest, StoppableTurnsTheCancellationIntoOneStopRequest) {
    TaskGroup group;
    auto work_strand = strand();
    WakeSignal finish(work_strand);
    std::atomic<int> requests{0};
    std::atomic<bool> work_done{false};
    std::atomic<int> aborted{0};
    auto work = [&]() -> asio::awaitable<void> {
        co_await finish.wait();  // not cancelled by the stop
        // Operations after the stop run normally.
        asio::steady_timer pause(co_await asio::this_coro::executor, 20ms);
        auto [ec] = co_await pause.async_wait(kTuple);
        if (ec) ++aborted;
        work_done = true;
    };
    ASSERT_TRUE(group.spawn(work_strand, stoppable(work(), [&] {
                                ++requests;
                                finish.ring();
                            })));
    auto idle = wait_idle(group);
    EXPECT_FALSE(ready_within(idle, 50ms));
    group.stop();
    ASSERT_TRUE(ready_within(idle, 5s));
    EXPECT_EQ(requests.load(), 1);
    EXPECT_TRUE(work_done.load());
    EXPECT_EQ(aborted.load(), 0);
}

TEST_F(TaskGroupTest, StoppableRethrowsWhatTheWorkThrewAndNeedsNoStop) {
    auto failing = []() -> asio::awaitable<void> {
        co_await asio::this_coro::executor;
        throw std::runtime_error("work failed");
    };
    int requests = 0;
    auto outcome = asio::co_spawn(strand(), stoppable(failing(), [&] { ++requests; }), asio::use_future);
    ASSERT_TRUE(ready_within(outcome, 5s));
    EXPECT_THROW(outcome.get(), std::runtime_error);
    EXPECT_EQ(requests, 0);
}

// A stop that lands before the child first ran still reaches it.
TEST_F(TaskGroupTest, AStopRightAfterTheSpawnReachesTheChild) {
    for (int round = 0; round < 50; ++round) {
        TaskGroup group;
        std::atomic<int> requests{0};
        auto work_strand = strand();
        WakeSignal finish(work_strand);
        auto work = [&]() -> asio::awaitable<void> { co_await finish.wait(); };
        ASSERT_TRUE(group.spawn(work_strand, stoppable(work(), [&] {
                                    ++requests;
                                    finish.ring();
                                })));
        group.stop();
        auto idle = wait_idle(group);
        ASSERT_TRUE(ready_within(idle, 5s)) << "round " << round;
        EXPECT_EQ(requests.load(), 1);
    }
}

struct ListenerTest : TaskGroupTest {
    // Connects a blocking client to the loopback port; true when the connection was accepted by
    // the kernel.
    static bool connect_to(std::uint16_t port) {
        asio::io_context io;
        tcp::socket client(io);
        boost::system::error_code ec;
        client.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
        return !ec;
    }
};

TEST_F(ListenerTest, HandsEveryAcceptedSocketOverUntilStopped) {
    Listener listener;
    EXPECT_FALSE(listener.bound());
    auto port = listener.bind(runtime.executor(), "127.0.0.1", 0);
    ASSERT_TRUE(port.has_value());
    EXPECT_NE(*port, 0);
    EXPECT_EQ(listener.port(), *port);
    EXPECT_EQ(listener.bind(runtime.executor(), "127.0.0.1", 0).value(), *port);  // bound once

    std::atomic<int> accepted{0};
    std::atomic<bool> own_strands{true};
    auto loop = listener.executor();
    auto done = asio::co_spawn(runtime.executor(), listener.run([&](tcp::socket socket, const tcp::endpoint& peer) {
        ++accepted;
        // The loop runs on its strand; each socket has a strand of its own.
        if (!loop.target<asio::strand<asio::any_io_executor>>()->running_in_this_thread()) own_strands = false;
        if (!socket.get_executor().target<asio::strand<asio::any_io_executor>>()) own_strands = false;
        EXPECT_TRUE(peer.address().is_loopback());
    }), asio::use_future);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(connect_to(*port));
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (accepted.load() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(accepted.load(), 3);
    EXPECT_TRUE(own_strands.load());

    listener.stop();
    ASSERT_TRUE(ready_within(done, 5s));
    EXPECT_FALSE(connect_to(*port));  // the socket is closed: refused
}

TEST_F(ListenerTest, SocketsLiveOnTheRuntimesStationContextsInTurnEachRunByOneThread) {
    ASSERT_EQ(runtime.station_contexts(), 3u);
    EXPECT_EQ(runtime_of(runtime.executor()), &runtime);
    Listener::Options options;
    options.socket_executor = [this] { return asio::any_io_executor(runtime.next_station_context().get_executor()); };
    Listener listener;
    auto port = listener.bind(runtime.executor(), "127.0.0.1", 0, std::move(options));
    ASSERT_TRUE(port.has_value());

    std::mutex mutex;
    std::vector<tcp::socket> sockets;
    auto done = asio::co_spawn(runtime.executor(), listener.run([&](tcp::socket socket, const tcp::endpoint&) {
        std::lock_guard lock(mutex);
        sockets.push_back(std::move(socket));
    }), asio::use_future);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(connect_to(*port));
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    auto count = [&] {
        std::lock_guard lock(mutex);
        return sockets.size();
    };
    while (count() < 6 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    listener.stop();
    ASSERT_TRUE(ready_within(done, 5s));
    ASSERT_EQ(count(), 6u);

    // Every context took two sockets, and the handlers of one context all run on one thread.
    std::map<asio::execution_context*, int> per_context;
    std::map<asio::execution_context*, std::set<std::thread::id>> threads;
    for (auto& socket : sockets) {
        EXPECT_EQ(socket.get_executor().target<asio::strand<asio::any_io_executor>>(), nullptr);
        auto* context = &asio::query(socket.get_executor(), asio::execution::context);
        ++per_context[context];
        for (int i = 0; i < 20; ++i) {
            auto ran = asio::post(socket.get_executor(), asio::use_future([] { return std::this_thread::get_id(); }));
            threads[context].insert(ran.get());
        }
    }
    EXPECT_EQ(per_context.size(), 3u);
    EXPECT_FALSE(per_context.contains(&runtime.context()));  // the API's shared pool is not one of them
    std::set<std::thread::id> all;
    for (const auto& [context, n] : per_context) {
        EXPECT_EQ(n, 2);
        EXPECT_EQ(threads[context].size(), 1u);
        all.insert(threads[context].begin(), threads[context].end());
    }
    EXPECT_EQ(all.size(), 3u);
}

TEST_F(ListenerTest, StopBeforeRunEndsTheRunAtOnceAndBindErrorsAreTheSocketLayers) {
    Listener first;
    auto port = first.bind(runtime.executor(), "127.0.0.1", 0);
    ASSERT_TRUE(port.has_value());

    Listener taken;
    auto refused = taken.bind(runtime.executor(), "127.0.0.1", *port);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "Address already in use");
    EXPECT_FALSE(taken.bound());
    EXPECT_FALSE(Listener().bind(runtime.executor(), "no-such-host.invalid", 0).has_value());

    first.stop();
    auto done = asio::co_spawn(runtime.executor(), first.run([](tcp::socket, const tcp::endpoint&) {
        ADD_FAILURE() << "accepted after stop";
    }), asio::use_future);
    ASSERT_TRUE(ready_within(done, 5s));
    EXPECT_FALSE(connect_to(*port));

    // Never bound: run ends at once.
    Listener unbound;
    unbound.stop();
    auto nothing = asio::co_spawn(runtime.executor(), unbound.run({}), asio::use_future);
    EXPECT_TRUE(ready_within(nothing, 5s));
}

TEST_F(ListenerTest, CancellingTheRunEndsTheLoop) {
    Listener listener;
    ASSERT_TRUE(listener.bind(runtime.executor(), "127.0.0.1", 0).has_value());
    TaskGroup group;
    ASSERT_TRUE(group.spawn(strand(), listener.run([](tcp::socket, const tcp::endpoint&) {})));
    group.stop();
    auto idle = wait_idle(group);
    ASSERT_TRUE(ready_within(idle, 5s));
    EXPECT_FALSE(connect_to(listener.port()));
}

}  // namespace
}  // namespace velkora::shared::test
