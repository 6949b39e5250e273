#include "shared/async/wake_signal.hpp"

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>

namespace velkora::shared {

namespace asio = boost::asio;

struct WakeSignal::Impl {
    explicit Impl(asio::any_io_executor ex) : executor(std::move(ex)), channel(executor, 1) {}

    asio::any_io_executor executor;
    asio::experimental::concurrent_channel<void(boost::system::error_code)> channel;
    std::atomic<bool> posted{false};
};

WakeSignal::WakeSignal(asio::any_io_executor executor) : impl_(std::make_shared<Impl>(std::move(executor))) {}

void WakeSignal::ring() const {
    // A channel send may resume the receiver inline; posting keeps the ringing thread (a
    // publisher holding no lock, or a trigger) from running the waiter's code.
    if (impl_->posted.exchange(true)) return;
    asio::post(impl_->executor, [impl = impl_] {
        impl->posted.store(false);
        impl->channel.try_send(boost::system::error_code{});  // false when a ring is already buffered
    });
}

asio::awaitable<void> WakeSignal::wait() const {
    auto impl = impl_;  // the frame keeps the channel alive
    co_await impl->channel.async_receive(asio::use_awaitable);
}

}  // namespace velkora::shared
