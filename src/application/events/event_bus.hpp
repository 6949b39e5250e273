#pragma once
// The in-process broadcast of live events. Publishing never waits and never fails; every
// subscriber sees the messages in one common order from the moment it subscribed, and one that
// falls more than `capacity` messages behind loses the oldest ones and is told how many.
#include "application/events/event.hpp"
#include "shared/async/wake_signal.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

namespace velkora::shared::metrics {
class Registry;
}

namespace velkora::app {

namespace detail {
struct BusState;
}

using EventPtr = std::shared_ptr<const EventMessage>;

// The subscriber fell behind: this many of the oldest messages are gone.
struct Lagged {
    std::uint64_t missed = 0;
};
// The bus is gone and every held message has been read.
struct BusClosed {};

using Received = std::variant<EventPtr, Lagged, BusClosed>;

// One listener. Use from one coroutine at a time; do not move it while a receive is pending.
class EventSubscriber {
public:
    EventSubscriber(EventSubscriber&& other) noexcept;
    EventSubscriber& operator=(EventSubscriber&&) = delete;
    EventSubscriber(const EventSubscriber&) = delete;
    EventSubscriber& operator=(const EventSubscriber&) = delete;
    // Logs "Event subscriber disconnected" with the remaining count.
    ~EventSubscriber();

    // The next message, a lag notice (logged as "Subscriber lagged"; the following receive
    // returns the oldest message still held) or BusClosed. Cancellable through per-operation
    // cancellation, e.g. `co_await (sub.receive() || shutdown.wait())`; then throws
    // boost::system::system_error.
    boost::asio::awaitable<Received> receive();

    // The next message, skipping lag notices; nullopt once the bus is closed.
    boost::asio::awaitable<std::optional<EventPtr>> recv();

    // Without waiting: nullopt when nothing is there yet.
    std::optional<Received> try_receive();

private:
    friend class EventBus;
    EventSubscriber(std::shared_ptr<detail::BusState> state, std::uint64_t id, std::uint64_t next);

    std::shared_ptr<detail::BusState> state_;
    std::uint64_t id_ = 0;
    std::uint64_t next_ = 0;  // sequence number of the next message to read
    std::optional<shared::WakeSignal> bell_;  // made on the first wait, on the waiter's executor
};

class EventBus {
public:
    static constexpr std::size_t kDefaultCapacity = 1024;

    // Counts into the process-wide metrics registry unless given another (tests).
    explicit EventBus(std::size_t capacity = kDefaultCapacity);
    EventBus(std::size_t capacity, shared::metrics::Registry& metrics);
    // Closes the channel: subscribers read what is held, then get BusClosed.
    ~EventBus();
    EventBus(const EventBus&) = delete;
    EventBus& operator=(const EventBus&) = delete;

    static std::shared_ptr<EventBus> with_capacity(std::size_t capacity);

    // Wraps the event in a fresh EventMessage, counts it (ocpp_events_total{type},
    // ocpp_transactions_total{status} for the transaction kinds) and queues it for every
    // current subscriber.
    void publish(Event event);

    // Sees only messages published after this call.
    EventSubscriber subscribe();

    std::size_t subscriber_count() const;
    std::size_t capacity() const noexcept { return capacity_; }

private:
    std::shared_ptr<detail::BusState> state_;
    std::size_t capacity_;
    shared::metrics::Registry& metrics_;
};

// The one bus of a server start (capacity 1024).
std::shared_ptr<EventBus> create_event_bus();

}  // namespace velkora::app
