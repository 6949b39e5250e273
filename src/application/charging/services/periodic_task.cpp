/*
 * Runs a pass, then sleeps until the next planned tick or the shutdown signal, whichever comes
 * first.
 */
#include "application/charging/services/periodic_task.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <variant>

namespace velkora::app {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

asio::awaitable<void> run_periodic(std::chrono::milliseconds interval, shared::ShutdownSignal shutdown,
                                   std::function<asio::awaitable<void>()> pass) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    auto next_tick = std::chrono::steady_clock::now();
    for (;;) {
        // Looked at before each wait, so a signal that fired during a pass is not left to race a
        // timer already due.
        if (shutdown.is_triggered()) co_return;
        timer.expires_at(next_tick);
        auto notified = shutdown.notified();
        const auto woke = co_await (timer.async_wait(asio::use_awaitable) || std::move(notified).wait());
        // Index 1 is the second operand of ||, the shutdown wait.
        if (woke.index() == 1) co_return;
        co_await pass();
        // Counted from the planned tick, not from now: with a 60 s interval, a pass running from 0
        // to 150 s is followed at once by the ticks of 60 and 120, then by 180 on time.
        next_tick += interval;
    }
}

}  // namespace velkora::app
