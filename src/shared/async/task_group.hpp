#pragma once
// Counts the running tasks of one owner (a server start) so that its stop can wait for all of
// them, however they were spawned: a task takes a Member when it is spawned and drops it when it
// ends.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <memory>

namespace velkora::shared {

class TaskGroup {
public:
    struct State;

    // One running task; copyable only by moving. Dropping the last one wakes the waiter.
    class Member {
    public:
        Member(Member&& other) noexcept = default;
        Member& operator=(Member&& other) noexcept;
        Member(const Member&) = delete;
        Member& operator=(const Member&) = delete;
        ~Member();

    private:
        friend class TaskGroup;
        explicit Member(std::shared_ptr<State> state) : state_(std::move(state)) {}
        void release() noexcept;
        std::shared_ptr<State> state_;
    };

    TaskGroup();

    Member join() const;
    std::size_t running() const;

    // Completes once no task is left (true) or when `timeout` has passed first (false). One
    // waiter at a time.
    boost::asio::awaitable<bool> wait_idle(std::chrono::milliseconds timeout) const;

private:
    std::shared_ptr<State> state_;
};

}  // namespace velkora::shared
