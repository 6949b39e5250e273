#include "desktop/async_mutex.hpp"

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace velkora::desktop {

namespace asio = boost::asio;

// A channel with room for one token: holding the mutex is having put the token in.
struct AsyncMutex::Impl {
    explicit Impl(asio::any_io_executor executor) : slot(std::move(executor), 1) {}
    asio::experimental::concurrent_channel<void(boost::system::error_code)> slot;
};

AsyncMutex::AsyncMutex(asio::any_io_executor executor) : impl_(std::make_unique<Impl>(std::move(executor))) {}
AsyncMutex::~AsyncMutex() = default;

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
    co_await impl_->slot.async_send(boost::system::error_code{}, asio::use_awaitable);
    co_return Guard(this);
}

AsyncMutex::Guard AsyncMutex::try_lock() {
    if (impl_->slot.try_send(boost::system::error_code{})) return Guard(this);
    return Guard();
}

void AsyncMutex::unlock() {
    // Taking the token out lets the first waiting sender put its own in.
    impl_->slot.try_receive([](boost::system::error_code) {});
}

void AsyncMutex::Guard::unlock() {
    if (auto* mutex = std::exchange(mutex_, nullptr)) mutex->unlock();
}

}  // namespace velkora::desktop
