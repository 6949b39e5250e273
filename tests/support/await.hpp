/*
 * Blocks the calling thread for a coroutine's result, rethrowing its exception if it failed.
 */
#pragma once
// Runs a coroutine to completion from a test thread.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <stdexcept>

namespace velkora::test {

template <typename Executor, typename T>
T await_on(Executor executor, boost::asio::awaitable<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto future = boost::asio::co_spawn(executor, std::move(task), boost::asio::use_future);
    // Another thread must drive the executor. A timeout does not cancel the coroutine, so whatever
    // it refers to must outlive it.
    if (future.wait_for(timeout) != std::future_status::ready) throw std::runtime_error("coroutine timed out");
    return future.get();
}

}  // namespace velkora::test
