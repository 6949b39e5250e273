/*
 * Covers the shutdown signal and the retry helper, both driven through run_async with log output
 * captured. The shutdown tests check that copies share one state and that waits end on a trigger,
 * on the loss of the last signal, or by cancellation. The retry tests feed retry_with_backoff from
 * a Script of prepared errors, then compare the result, the number of calls and the exact log
 * lines.
 */
#include "application/charging/services/billing.hpp"
#include "shared/errors/result.hpp"
#include "shared/logging/log.hpp"
#include "shared/retry/retry.hpp"
#include "shared/shutdown/shutdown.hpp"
#include "support/run_async.hpp"

#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
using boost::asio::awaitable;
using velkora::shared::DomainError;
using velkora::shared::Result;
using velkora::shared::ShutdownSignal;
namespace lg = velkora::log;

namespace {

// Counts exact matches of the message text; each comparison adds 0 or 1.
std::size_t count_records(const lg::Capture& cap, std::string_view message) {
    std::size_t n = 0;
    for (const auto& r : cap.records()) n += r.message == message;
    return n;
}

}  // namespace

TEST(Shutdown, TriggerTwiceLogsOnce) {
    lg::Capture cap;
    ShutdownSignal signal;
    EXPECT_FALSE(signal.is_triggered());
    // The copy must share its state with the original: triggering both has to log once in total.
    auto copy = signal;
    signal.trigger();
    copy.trigger();
    EXPECT_TRUE(copy.is_triggered());
    EXPECT_EQ(count_records(cap, "🛑 Shutdown signal triggered"), 1u);
    EXPECT_TRUE(cap.contains(lg::Level::info, "🛑 Shutdown signal triggered"));
}

TEST(Shutdown, WaitsAfterTheTriggerEndAtOnce) {
    boost::asio::io_context io;
    ShutdownSignal signal;
    // One handle is taken before the trigger and one after it; neither may miss the event, and a
    // wait started directly on the signal must not block either.
    auto before = signal.notified();
    signal.trigger();
    auto after = signal.notified();
    velkora::test::run_async(
        io,
        [&]() -> awaitable<void> {
            co_await std::move(before).wait();
            co_await std::move(after).wait();
            co_await signal.wait();
        },
        1s);
}

TEST(Shutdown, PendingWaitersWakeOnTriggerFromAnotherThread) {
    boost::asio::io_context io;
    ShutdownSignal signal;
    int woken = 0;
    auto waiter = [&](bool notified) -> awaitable<void> {
        if (notified) {
            co_await signal.notified().wait();
        } else {
            co_await signal.wait();
        }
        ++woken;
    };
    velkora::test::run_async(
        io,
        [&]() -> awaitable<void> {
            auto ex = co_await boost::asio::this_coro::executor;
            boost::asio::co_spawn(ex, waiter(true), boost::asio::detached);
            boost::asio::co_spawn(ex, waiter(false), boost::asio::detached);
            // Gives both spawned waiters time to start and suspend, so the zero check below shows
            // that neither ends without a trigger.
            co_await velkora::test::sleep_for(10ms);
            EXPECT_EQ(woken, 0);
            // The thread works on its own copy of the signal and is joined at once; woken is
            // changed only by the waiter coroutines.
            std::thread([signal] { signal.trigger(); }).join();
            while (woken < 2) co_await velkora::test::sleep_for(1ms);
        },
        2s);
    EXPECT_EQ(woken, 2);
}

TEST(Shutdown, DroppingEverySignalCopyEndsPendingWaits) {
    boost::asio::io_context io;
    // Held by pointer so the test can destroy the only signal while a wait is still pending.
    auto signal = std::make_unique<ShutdownSignal>();
    auto notified = signal->notified();
    bool done = false;
    velkora::test::run_async(
        io,
        [&]() -> awaitable<void> {
            boost::asio::co_spawn(
                co_await boost::asio::this_coro::executor,
                [&]() -> awaitable<void> {
                    co_await std::move(notified).wait();
                    done = true;
                },
                boost::asio::detached);
            co_await velkora::test::sleep_for(5ms);
            EXPECT_FALSE(done);
            // No trigger is sent. The remaining notified handle must not keep the wait alive, so
            // destroying the signal alone has to set done.
            signal.reset();
            while (!done) co_await velkora::test::sleep_for(1ms);
        },
        2s);
    EXPECT_TRUE(done);
}

TEST(Shutdown, WaitIsCancelledWhenItLosesARace) {
    boost::asio::io_context io;
    ShutdownSignal signal;
    auto which = velkora::test::run_async(
        io,
        [&]() -> awaitable<std::size_t> {
            // The || operator finishes with the first operand to complete and cancels the other.
            // Index 0 means the sleep won, which requires signal.wait() to respond to
            // cancellation.
            auto r = co_await (velkora::test::sleep_for(5ms) || signal.wait());
            co_return r.index();
        },
        1s);
    EXPECT_EQ(which, 0u);
    signal.trigger();  // nothing is left waiting; must not touch the cancelled waiter
    auto coordinator = velkora::shared::ShutdownCoordinator(30s);
    EXPECT_EQ(coordinator.shutdown_timeout(), 30s);
    // The coordinator has a signal of its own, untouched by the trigger above.
    EXPECT_FALSE(coordinator.signal().is_triggered());
}

namespace {

// An operation that fails with the given errors in turn, then succeeds with 42.
struct Script {
    // Call number i returns failures[i], and calls past the end succeed, so the list's length sets
    // how many attempts fail.
    std::vector<DomainError> failures;
    int calls = 0;
    auto attempt() {
        // The lambda captures this, so the Script must outlive the retry run that uses it.
        return [this]() -> awaitable<Result<int>> {
            // Incremented before the outcome is chosen, so calls counts successful attempts as
            // well as failed ones.
            auto i = static_cast<std::size_t>(calls++);
            if (i < failures.size()) co_return velkora::shared::fail(failures[i]);
            co_return 42;
        };
    }
};

// Starts at 1.5 ms, is capped at 5 ms, doubles each time and allows three attempts. The half
// millisecond matters: the pauses are logged as 1 and then 3, whereas doubling a value already cut
// to 1 ms would give 2.
const velkora::shared::RetryConfig kFast{1500us, 5ms, 2.0, 3};

bool is_transient(const DomainError& error) { return error.is_transient(); }

DomainError busy(std::string_view text) { return DomainError::storage(text, DomainError::StorageFault::busy); }

// Keeps only the records with target "retry", in order, so other logging cannot upset the counts
// and indexes used below.
std::vector<lg::Record> retry_records(const lg::Capture& cap) {
    std::vector<lg::Record> out;
    for (auto& r : cap.records()) {
        if (r.target == "retry") out.push_back(r);
    }
    return out;
}

}  // namespace

TEST(Retry, FirstSuccessLogsNothing) {
    boost::asio::io_context io;
    lg::Capture cap;
    Script s;
    auto r = velkora::test::run_async(
        io, [&] { return velkora::shared::retry_with_backoff(kFast, "op", s.attempt(), is_transient); });
    EXPECT_EQ(r, 42);
    EXPECT_EQ(s.calls, 1);
    EXPECT_TRUE(retry_records(cap).empty());
}

TEST(Retry, SucceedsOnSecondAttempt) {
    boost::asio::io_context io;
    lg::Capture cap;
    Script s{{busy("locked")}};
    auto r = velkora::test::run_async(io, [&] {
        return velkora::shared::retry_with_backoff(kFast, "calculate_transaction_billing", s.attempt(),
                                                   is_transient);
    });
    EXPECT_EQ(r, 42);
    EXPECT_EQ(s.calls, 2);
    auto recs = retry_records(cap);
    // Must be an ASSERT, since the lines below index into recs.
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].level, lg::Level::warn);
    EXPECT_EQ(recs[0].line(),
              "Transient failure, retrying\u2026 operation=calculate_transaction_billing attempt=1 max_attempts=3 "
              "error=Validation: Database error: locked retry_in_ms=1");
    EXPECT_EQ(recs[1].level, lg::Level::info);
    EXPECT_EQ(recs[1].line(), "Succeeded after retry operation=calculate_transaction_billing attempt=2");
}

TEST(Retry, GivesUpAfterMaxAttemptsWithGrowingPauses) {
    boost::asio::io_context io;
    lg::Capture cap;
    Script s{{busy("a"), busy("b"), busy("c")}};
    auto r = velkora::test::run_async(
        io, [&] { return velkora::shared::retry_with_backoff(kFast, "op", s.attempt(), is_transient); });
    ASSERT_FALSE(r);
    // The caller receives the error of the last attempt, not the first.
    EXPECT_EQ(r.error(), busy("c"));
    EXPECT_EQ(s.calls, 3);
    auto recs = retry_records(cap);
    // Three attempts have only two pauses between them, so the third record reports the final
    // failure and carries no retry_in_ms.
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_NE(recs[0].line().find("attempt=1 max_attempts=3 error=Validation: Database error: a retry_in_ms=1"),
              std::string::npos);
    EXPECT_NE(recs[1].line().find("attempt=2 max_attempts=3 error=Validation: Database error: b retry_in_ms=3"),
              std::string::npos);
    EXPECT_EQ(recs[2].level, lg::Level::warn);
    EXPECT_EQ(recs[2].line(),
              "Operation failed permanently operation=op attempt=3 max_attempts=3 error=Validation: Database error: c");
}

TEST(Retry, OnlyABusyDatabaseIsRetried) {
    // The first error mentions a lock in its text but is a validation error, so the decision has
    // to rest on the kind of error and not on its wording.
    for (const auto& e : {DomainError::validation("Database error: locked"),
                          DomainError::storage("disk I/O error"),
                          DomainError::storage("UNIQUE constraint failed", DomainError::StorageFault::duplicate),
                          DomainError::not_found("Transaction", "id", "1"),
                          DomainError::conflict("Database error: dup")}) {
        boost::asio::io_context io;
        lg::Capture cap;
        // One scripted failure is enough: a mistaken retry would succeed with 42 and raise calls
        // to 2.
        Script s{{e}};
        auto r = velkora::test::run_async(io, [&] {
            return velkora::shared::retry_with_backoff(velkora::app::kBillingRetry, "op", s.attempt(),
                                                       is_transient);
        });
        ASSERT_FALSE(r);
        EXPECT_EQ(s.calls, 1);
        auto recs = retry_records(cap);
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(recs[0].line(), "Operation failed permanently operation=op attempt=1 max_attempts=3 error=" +
                                      e.display());
    }
}

TEST(Retry, PausesGrowByTheMultiplierUpToTheCap) {
    using velkora::shared::detail::next_pause;
    const auto& billing = velkora::app::kBillingRetry;
    EXPECT_EQ(billing.initial_delay, 200ms);
    EXPECT_EQ(next_pause(200ms, billing), 400ms);
    EXPECT_EQ(next_pause(400ms, billing), 800ms);
    // Doubling 4s gives 8s, which the cap reduces to 5s; once at the cap the pause stays there.
    EXPECT_EQ(next_pause(4s, billing), 5s);
    EXPECT_EQ(next_pause(5s, billing), 5s);
    // A fractional multiplier must not be rounded: 1s times 1.5 is 1500ms, well under this
    // configuration's 10s cap.
    EXPECT_EQ(next_pause(1s, {1s, 10s, 1.5, 5}), 1500ms);
}
