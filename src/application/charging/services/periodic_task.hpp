#pragma once
// The loop shared by the background passes (heartbeat monitor, reservation expiry): a first pass
// at once, then one per interval on a fixed schedule (a pass that overruns makes the late ticks
// fire at once, none is skipped), until the shutdown signal. A running pass is never cut short.
#include "shared/shutdown/shutdown.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>

namespace velkora::app {

// Returns once the signal is seen between passes (at once when it fired before).
boost::asio::awaitable<void> run_periodic(std::chrono::milliseconds interval, shared::ShutdownSignal shutdown,
                                          std::function<boost::asio::awaitable<void>()> pass);

}  // namespace velkora::app
