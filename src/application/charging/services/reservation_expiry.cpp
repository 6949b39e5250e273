/*
 * Finds reservations past their time in the store and marks each one expired, on a schedule kept
 * by run_periodic. expire_reservations does a single sweep and returns its result; expiry_pass
 * wraps it for the loop and turns an error into a log line. run_reservation_expiry is the
 * awaitable task, and start_reservation_expiry_task launches it on an executor.
 */
#include "application/charging/services/reservation_expiry.hpp"

#include "application/charging/services/periodic_task.hpp"
#include "domain/storage/store.hpp"
#include "domain/storage/reservations.hpp"
#include "shared/logging/log.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace velkora::app {

namespace asio = boost::asio;

namespace {
const log::Logger kExpiryLog("reservations");
}  // namespace

namespace {
// Holds its own shared_ptr so that the store outlives the sweep, which only borrows it by
// reference.
asio::awaitable<void> expiry_pass(std::shared_ptr<domain::storage::Store> repositories) {
    auto pass = co_await expire_reservations(*repositories);
    // The error ends here: the loop goes on and the next tick tries again.
    if (!pass) kExpiryLog.with(log::Level::warn, "Reservation expiry check error", {{"error", pass.error().display()}});
}
}  // namespace

// Fails only when the list of overdue rows cannot be read. The caller must keep the store alive
// until the sweep has finished.
domain::AsyncResult<void> expire_reservations(domain::storage::Store& repositories) {
    namespace reservation_ops = domain::storage::reservations;
    auto expired = co_await repositories.run<reservation_ops::FindExpired>();
    if (!expired) co_return std::unexpected(std::move(expired.error()));
    // Quiet when nothing is overdue, so idle passes leave no log line.
    if (!expired->empty()) {
        kExpiryLog.with(log::Level::info, "Expiring overdue reservations", {{"count", expired->size()}});
    }
    for (const auto& reservation : *expired) {
        // Each row is written on its own: one failure is logged, the rest are still tried, and the
        // sweep still reports success.
        auto written = co_await repositories.run<reservation_ops::Expire>(reservation.id);
        if (!written)
            kExpiryLog.with(log::Level::warn, "Failed to expire reservation", {{"error", written.error().display()}});
    }
    co_return shared::Result<void>{};
}

asio::awaitable<void> run_reservation_expiry(std::shared_ptr<domain::storage::Store> repositories,
                                             shared::ShutdownSignal shutdown,
                                             std::chrono::milliseconds check_interval) {
    // The cast drops fractions, so an interval of 1500 ms is logged as 1.
    kExpiryLog.with(log::Level::info, "📅 Reservation expiry task started",
                    {{"check_interval", std::chrono::duration_cast<std::chrono::seconds>(check_interval).count()}});
    // Named, not a temporary: g++ 12 destroys temporaries passed to a coroutine twice.
    std::function<asio::awaitable<void>()> pass = [=] { return expiry_pass(repositories); };
    // Returns only after shutdown, and by then no pass is running, so the lines below mark the
    // real end of the work.
    co_await run_periodic(check_interval, shutdown, std::move(pass));
    kExpiryLog.with(log::Level::info, "📅 Reservation expiry task shutting down", {});
    kExpiryLog.with(log::Level::info, "📅 Reservation expiry task stopped", {});
}

void start_reservation_expiry_task(asio::any_io_executor executor,
                                   std::shared_ptr<domain::storage::Store> repositories,
                                   shared::ShutdownSignal shutdown, std::chrono::milliseconds check_interval) {
    // The coroutine takes its arguments by value and keeps them in its frame, so they live on
    // after this function has returned.
    asio::co_spawn(std::move(executor),
                   run_reservation_expiry(std::move(repositories), std::move(shutdown), check_interval),
                   asio::detached);
}

}  // namespace velkora::app
