#pragma once
// The outbound queue of one connection: many producers push complete OCPP-J texts, the
// connection's writer alone takes them out in arrival order. Pushing never waits. The queue closes
// when its sending handle is dropped (the session left the registry) and refuses texts once the
// writer has dropped its receiving handle. The unsent bytes are bounded: a text that would pass
// the bound is refused and the writer is told, so that a station that does not read is closed
// instead of growing the server.
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace velkora::app {

namespace detail {
struct OutboundState;
}

class OutboundSender {
public:
    OutboundSender() = default;
    explicit OutboundSender(std::shared_ptr<detail::OutboundState> state) : state_(std::move(state)) {}
    OutboundSender(OutboundSender&&) noexcept = default;
    OutboundSender& operator=(OutboundSender&& other) noexcept;
    ~OutboundSender();

    // Queues one text; fails with "channel closed" when the receiver is gone, and with
    // "outbound queue full" when the text would pass the byte bound.
    std::expected<void, std::string> send(std::string text) const;
    // Marks the queue as closed because a newer connection of the same station took over.
    void mark_evicted() const;
    explicit operator bool() const { return state_ != nullptr; }

private:
    void close();
    std::shared_ptr<detail::OutboundState> state_;
};

class OutboundReceiver {
public:
    struct Next {
        enum class Kind { text, closed, woken, overflowed };
        Kind kind;
        std::string text;
    };

    OutboundReceiver() = default;
    explicit OutboundReceiver(std::shared_ptr<detail::OutboundState> state) : state_(std::move(state)) {}
    OutboundReceiver(OutboundReceiver&&) noexcept = default;
    OutboundReceiver& operator=(OutboundReceiver&& other) noexcept;
    ~OutboundReceiver();

    // The next text in order; `closed` once the sender is gone and nothing is left; `woken` when
    // wake() was called since the last wait; `overflowed` once a text was refused for the bound. Must be awaited by one coroutine at a time.
    boost::asio::awaitable<Next> next();

    // Makes the current or next wait return `woken` (any thread).
    void wake() const;

private:
    void close();
    std::shared_ptr<detail::OutboundState> state_;
};

// The connection's own way to answer a CALL it received: queues on that connection's queue while
// the connection is still the station's session, and never holds the queue open. An answer of a
// connection whose session ended (evicted by a newer one, or unregistered) is refused.
class OutboundReply {
public:
    enum class Refused { session_gone, channel_closed, full };

    OutboundReply() = default;
    explicit OutboundReply(std::shared_ptr<detail::OutboundState> state) : state_(std::move(state)) {}
    std::expected<void, Refused> send(std::string text) const;

private:
    std::shared_ptr<detail::OutboundState> state_;
};

// Observes a queue without holding it open: tells whether its sender went away by an eviction.
class OutboundWatch {
public:
    OutboundWatch() = default;
    explicit OutboundWatch(std::shared_ptr<detail::OutboundState> state) : state_(std::move(state)) {}
    bool evicted() const;

private:
    std::shared_ptr<detail::OutboundState> state_;
};

struct OutboundQueue {
    OutboundSender sender;
    OutboundReceiver receiver;
    OutboundWatch watch;
    OutboundReply reply;
};

inline constexpr std::size_t kUnboundedOutbound = static_cast<std::size_t>(-1);

// `on_overflow` runs once, on the thread of the send that first passed the bound (the writer may
// be stuck in a write and not waiting on the queue).
OutboundQueue make_outbound_queue(std::size_t max_unsent_bytes = kUnboundedOutbound,
                                  std::function<void()> on_overflow = {});

}  // namespace velkora::app
