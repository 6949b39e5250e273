#pragma once
// Marks overdue reservations Expired: one pass at start, then one per interval until the
// shutdown signal. Nothing is sent to the stations.
#include "domain/repositories/async_result.hpp"
#include "shared/shutdown/shutdown.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>

namespace velkora::domain::storage {
class Store;
}

namespace velkora::app {

inline constexpr std::chrono::seconds kReservationExpiryInterval{60};

domain::AsyncResult<void> expire_reservations(domain::storage::Store& repositories);

// The task itself, for callers that want to await its end.
boost::asio::awaitable<void> run_reservation_expiry(std::shared_ptr<domain::storage::Store> repositories,
                                                    shared::ShutdownSignal shutdown,
                                                    std::chrono::milliseconds check_interval);

// Spawns the task on the executor, detached.
void start_reservation_expiry_task(boost::asio::any_io_executor executor,
                                   std::shared_ptr<domain::storage::Store> repositories,
                                   shared::ShutdownSignal shutdown,
                                   std::chrono::milliseconds check_interval = kReservationExpiryInterval);

}  // namespace velkora::app
