#pragma once
// Runs test coroutines to their end. A coroutine that cannot finish fails its test at once: when
// the io_context this thread runs has no work left while the coroutine is still waiting, nothing
// could ever wake it. A bound (generous, for loaded machines) covers the waits that can only end
// through another thread.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

// ASSERT_* for test coroutines (which cannot `return`).
#define CO_ASSERT_TRUE(cond)                          \
    do {                                              \
        if (!(cond)) {                                \
            ADD_FAILURE() << "Expected true: " #cond; \
            co_return;                                \
        }                                             \
    } while (false)
#define CO_ASSERT_FALSE(cond) CO_ASSERT_TRUE(!(cond))
#define CO_ASSERT_EQ(a, b)                                    \
    do {                                                      \
        if (!((a) == (b))) {                                  \
            ADD_FAILURE() << "Expected equal: " #a " == " #b; \
            co_return;                                        \
        }                                                     \
    } while (false)

namespace velkora::test {

inline constexpr std::chrono::seconds kCoroutineBound{30};

namespace detail {

template <typename T>
struct Outcome {
    bool done = false;
    std::exception_ptr failure;
    std::optional<T> value;
};
template <>
struct Outcome<void> {
    bool done = false;
    std::exception_ptr failure;
};

template <typename T>
struct AwaitableValue;
template <typename T>
struct AwaitableValue<boost::asio::awaitable<T>> {
    using type = T;
};

[[noreturn]] inline void unfinished(const std::string& why) {
    ADD_FAILURE() << why;
    throw std::runtime_error(why);
}

}  // namespace detail

// Runs `make()` on `io` from this thread and returns what it returns. Other work on `io` runs
// meanwhile and is left where it is once the coroutine has finished.
template <typename Make>
auto run_async(boost::asio::io_context& io, Make make, std::chrono::milliseconds bound = kCoroutineBound) {
    using T = typename detail::AwaitableValue<std::remove_cvref_t<decltype(make())>>::type;
    auto outcome = std::make_shared<detail::Outcome<T>>();
    if constexpr (std::is_void_v<T>) {
        boost::asio::co_spawn(io, make(), [outcome](std::exception_ptr e) {
            outcome->failure = e;
            outcome->done = true;
        });
    } else {
        boost::asio::co_spawn(io, make(), [outcome](std::exception_ptr e, T value) {
            outcome->failure = e;
            if (!e) outcome->value.emplace(std::move(value));
            outcome->done = true;
        });
    }
    io.restart();
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!outcome->done) {
        if (io.run_one_until(deadline) != 0) continue;
        if (io.stopped())
            detail::unfinished("the coroutine can never finish: its io_context ran out of work while it waited");
        detail::unfinished("the coroutine did not finish within " + std::to_string(bound.count()) + " ms");
    }
    if (outcome->failure) std::rethrow_exception(outcome->failure);
    if constexpr (!std::is_void_v<T>) return std::move(*outcome->value);
}

// Runs one test coroutine on a fresh single-threaded io_context; tasks it spawned on the same
// context are abandoned when it returns.
inline void run_async(std::function<boost::asio::awaitable<void>(boost::asio::io_context&)> body,
                      std::chrono::milliseconds bound = kCoroutineBound) {
    boost::asio::io_context io;
    run_async(
        io, [&] { return body(io); }, bound);
}

// Runs `task` on an executor that other threads drive, and waits for it up to `bound`.
template <typename Executor, typename T>
T run_async(Executor executor, boost::asio::awaitable<T> task, std::chrono::milliseconds bound = kCoroutineBound) {
    auto future = boost::asio::co_spawn(executor, std::move(task), boost::asio::use_future);
    if (future.wait_for(bound) != std::future_status::ready)
        detail::unfinished("the coroutine did not finish within " + std::to_string(bound.count()) + " ms");
    return future.get();
}

// A coroutine pause for tests.
inline boost::asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
    boost::asio::steady_timer t(co_await boost::asio::this_coro::executor, d);
    co_await t.async_wait(boost::asio::use_awaitable);
}

}  // namespace velkora::test
