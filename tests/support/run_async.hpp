#pragma once
// Runs one test coroutine to its end on a fresh single-threaded io_context; tasks it spawned on
// the same context are abandoned when it returns.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <exception>
#include <functional>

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

inline void run_async(std::function<boost::asio::awaitable<void>(boost::asio::io_context&)> body) {
    boost::asio::io_context io;
    std::exception_ptr failure;
    boost::asio::co_spawn(io, body(io), [&](std::exception_ptr e) {
        failure = e;
        io.stop();
    });
    io.run();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace velkora::test
