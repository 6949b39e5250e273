#pragma once
// An async mutex for coroutines on the runtime: `lock` suspends the task (never a thread) until
// the mutex is free; `try_lock` never waits. Unlocking hands the mutex to the next waiter.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <utility>

namespace velkora::desktop {

class AsyncMutex {
public:
    explicit AsyncMutex(boost::asio::any_io_executor executor);
    ~AsyncMutex();
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    // Owns the mutex while it lives; movable, so it can be released early.
    class Guard {
    public:
        Guard() = default;
        Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
        Guard& operator=(Guard&& other) noexcept {
            if (this != &other) {
                unlock();
                mutex_ = std::exchange(other.mutex_, nullptr);
            }
            return *this;
        }
        ~Guard() { unlock(); }
        explicit operator bool() const { return mutex_ != nullptr; }
        void unlock();

    private:
        friend class AsyncMutex;
        explicit Guard(AsyncMutex* mutex) : mutex_(mutex) {}
        AsyncMutex* mutex_ = nullptr;
    };

    boost::asio::awaitable<Guard> lock();
    // An empty guard when the mutex is held.
    Guard try_lock();

private:
    void unlock();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velkora::desktop
