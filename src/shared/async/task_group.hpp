#pragma once
// The tasks of one owner (a server start, a listener's connections). The group spawns its
// children with a cancellation slot each: stop() refuses new children and emits cancellation to
// every running one, and wait_idle() completes once the last has ended. Tasks spawned elsewhere
// can still be counted by holding a Member.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>

namespace velkora::shared {

class TaskGroup {
public:
    struct State;

    // One running task; copyable only by moving. Dropping the last one wakes the waiters.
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

    using OnEnd = std::function<void(std::exception_ptr)>;

    // Copies share one group.
    TaskGroup();

    // Starts `task` on `executor` as a child; `on_end` runs there with its outcome before the
    // child stops counting. The executor must run one handler at a time (a strand, or a context
    // run by one thread): the stop's cancellation reaches the child through it. False, with the
    // task never started, once the group is stopping.
    bool spawn(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task,
               OnEnd on_end = {}) const;

    // Refuses new children and emits terminal cancellation to every running one. Any thread;
    // later calls do nothing.
    void stop() const;
    bool stopping() const;

    // Counts a task spawned elsewhere until the Member is dropped; the stop does not reach it.
    Member join() const;
    std::size_t running() const;

    // Completes once no task is left (true) or when `timeout` has passed first (false).
    boost::asio::awaitable<bool> wait_idle(std::chrono::milliseconds timeout) const;
    // Completes once no task is left, however long that takes.
    boost::asio::awaitable<void> wait_idle() const;

private:
    std::shared_ptr<State> state_;
};

// Runs `work` beside the caller, out of reach of the caller's cancellation, and waits for it to
// end. A cancellation of the caller (a TaskGroup stop) becomes one call of `request_stop` on the
// caller's executor; `work` then ends in its own way, and the caller still waits for it. Rethrows
// what `work` threw.
boost::asio::awaitable<void> stoppable(boost::asio::awaitable<void> work, std::function<void()> request_stop);
// The same with `work` running on `executor`.
boost::asio::awaitable<void> stoppable(boost::asio::any_io_executor executor, boost::asio::awaitable<void> work,
                                       std::function<void()> request_stop);

}  // namespace velkora::shared
