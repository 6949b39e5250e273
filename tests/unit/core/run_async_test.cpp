/*
 * Tests the run_async helper, which drives a coroutine on an io_context and hands back its result.
 * The cases cover a coroutine that can never resume, one that outlasts its time bound, one that
 * returns or throws, and one woken from another thread. The first two must both record a test
 * failure and throw, so EXPECT_THROW sits inside EXPECT_NONFATAL_FAILURE.
 */
#include "support/run_async.hpp"

#include <boost/asio/experimental/channel.hpp>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Channel = asio::experimental::channel<void(boost::system::error_code, int)>;

// Waits on an operation that drops its handler: nothing is left that could wake it.
asio::awaitable<int> wait_forever(asio::io_context&) {
    // The initiating lambda ignores its handler, so no work stays registered and the io_context
    // runs dry. The void(int) signature is what makes the co_await yield an int.
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(int)>([](auto&&) {},
                                                                                      asio::use_awaitable);
}

TEST(RunAsync, ACoroutineThatCanNeverFinishFailsAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NONFATAL_FAILURE(
        {
            asio::io_context io;
            EXPECT_THROW(velkora::test::run_async(io, [&] { return wait_forever(io); }), std::runtime_error);
        },
        "its io_context ran out of work while it waited");
    // The same failure through the other call form, where run_async supplies the io_context to the
    // coroutine.
    EXPECT_NONFATAL_FAILURE(
        {
            EXPECT_THROW(velkora::test::run_async(
                             [](asio::io_context& io) -> asio::awaitable<void> { co_await wait_forever(io); }),
                         std::runtime_error);
        },
        "its io_context ran out of work while it waited");
    // Finishing inside the default bound shows that the failure came from the lack of work and not
    // from a timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, velkora::test::kCoroutineBound);
}

// A wait something else could still end (a channel, a timer) runs to the bound, then fails.
TEST(RunAsync, AWaitPastItsBoundFails) {
    asio::io_context io;
    // Nothing is ever sent here, so the receive stays pending until the 1s bound passed below,
    // which the message reports as 1000 ms.
    Channel quiet(io);
    EXPECT_NONFATAL_FAILURE(
        {
            EXPECT_THROW(velkora::test::run_async(
                             io, [&] { return quiet.async_receive(asio::use_awaitable); }, 1s),
                         std::runtime_error);
        },
        "the coroutine did not finish within 1000 ms");
}

TEST(RunAsync, ReturnsTheResultAndRethrowsAFailure) {
    asio::io_context io;
    EXPECT_EQ(velkora::test::run_async(io,
                                       []() -> asio::awaitable<int> {
                                           // Suspends once, so the result has to survive a real
                                           // resumption.
                                           co_await velkora::test::sleep_for(1ms);
                                           co_return 7;
                                       }),
              7);
    EXPECT_THROW(velkora::test::run_async([](asio::io_context&) -> asio::awaitable<void> {
                     throw std::logic_error("inside");
                     // Never reached, but its presence makes the lambda a coroutine; the exception
                     // is then raised inside the awaitable.
                     co_return;
                 }),
                 std::logic_error);
}

// Woken from another thread: the wait is bounded, not cut short.
TEST(RunAsync, WaitsForAnotherThreadWithinItsBound) {
    asio::io_context io;
    Channel values(io, 1);
    std::thread sender([&] {
        std::this_thread::sleep_for(50ms);
        values.try_send(boost::system::error_code{}, 5);
    });
    EXPECT_EQ(velkora::test::run_async(io, [&] { return values.async_receive(asio::use_awaitable); }), 5);
    // Joined before values and io leave scope, because the thread refers to values; destroying a
    // std::thread that is still joinable would end the process.
    sender.join();
}

}  // namespace
