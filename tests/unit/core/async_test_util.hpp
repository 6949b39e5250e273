#pragma once
// Runs coroutines to completion on a private io_context for tests.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>
#include <gtest/gtest.h>

namespace core_test {

namespace asio = boost::asio;

// Runs `make()` on `io` and returns its result; fails the test if it takes longer than `limit`.
template <class Make>
auto run_coro(asio::io_context& io, Make make, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    auto fut = asio::co_spawn(io, make(), asio::use_future);
    io.restart();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (fut.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline) {
        io.run_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(fut.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "coroutine did not finish";
    return fut.get();
}

inline asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
    asio::steady_timer t(co_await asio::this_coro::executor, d);
    co_await t.async_wait(asio::use_awaitable);
}

}  // namespace core_test
