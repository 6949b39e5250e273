#include "application/charging/session/outbound_queue.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <mutex>
#include <utility>

namespace velkora::app {

namespace asio = boost::asio;

namespace detail {

// What resumes the writer's parked wait: its coroutine, run at once when the ring comes from the
// writer's own executor (the reader queueing an answer), else posted there. A ring while nobody
// waits is kept, and the waiting side re-checks the state after every ring, so no wake-up is lost.
using Waiter = std::move_only_function<void()>;

struct OutboundState {
    std::mutex mutex;
    std::deque<std::string> texts;
    std::size_t unsent_bytes = 0;
    std::size_t max_unsent_bytes = kUnboundedOutbound;
    bool overflowed = false;
    std::function<void()> on_overflow;
    bool sender_closed = false;
    bool receiver_closed = false;
    bool evicted = false;
    bool woken = false;
    bool rung = false;  // a ring came while nobody waited
    Waiter waiter;      // the receiver's parked wait, if any

    // Called with the lock held; the caller runs what it returns after unlocking.
    Waiter ring() {
        if (!waiter) {
            rung = true;
            return {};
        }
        return std::exchange(waiter, {});
    }
};

namespace {
void resume(Waiter waiter) {
    if (waiter) waiter();
}
}  // namespace

}  // namespace detail

OutboundSender& OutboundSender::operator=(OutboundSender&& other) noexcept {
    if (this != &other) {
        close();
        state_ = std::move(other.state_);
    }
    return *this;
}

OutboundSender::~OutboundSender() { close(); }

void OutboundSender::close() {
    if (!state_) return;
    detail::Waiter waiter;
    {
        std::lock_guard lock(state_->mutex);
        state_->sender_closed = true;
        waiter = state_->ring();
    }
    const auto state = std::move(state_);  // the writer may run right here and drop its side
    detail::resume(std::move(waiter));
}

namespace {

enum class Pushed { queued, session_gone, channel_closed, full };

// Queues one text; `while_session` refuses it once the sending handle is gone.
Pushed push(detail::OutboundState& state, std::string text, bool while_session) {
    detail::Waiter waiter;
    bool refused = false;
    std::function<void()> overflow_hook;
    {
        std::lock_guard lock(state.mutex);
        if (while_session && state.sender_closed) return Pushed::session_gone;
        if (state.receiver_closed) return Pushed::channel_closed;
        if (state.overflowed || text.size() > state.max_unsent_bytes - state.unsent_bytes) {
            if (!state.overflowed) overflow_hook = std::move(state.on_overflow);
            state.overflowed = true;
            refused = true;
        } else {
            state.unsent_bytes += text.size();
            state.texts.push_back(std::move(text));
        }
        waiter = state.ring();
    }
    detail::resume(std::move(waiter));
    if (overflow_hook) overflow_hook();
    return refused ? Pushed::full : Pushed::queued;
}

}  // namespace

std::expected<void, std::string> OutboundSender::send(std::string text) const {
    if (!state_) return std::unexpected(std::string("channel closed"));
    switch (push(*state_, std::move(text), false)) {
        case Pushed::queued:
            return {};
        case Pushed::full:
            return std::unexpected(std::string("outbound queue full"));
        default:
            return std::unexpected(std::string("channel closed"));
    }
}

std::expected<void, OutboundReply::Refused> OutboundReply::send(std::string text) const {
    if (!state_) return std::unexpected(Refused::session_gone);
    switch (push(*state_, std::move(text), true)) {
        case Pushed::queued:
            return {};
        case Pushed::session_gone:
            return std::unexpected(Refused::session_gone);
        case Pushed::full:
            return std::unexpected(Refused::full);
        default:
            return std::unexpected(Refused::channel_closed);
    }
}

void OutboundSender::mark_evicted() const {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->evicted = true;
}

OutboundReceiver& OutboundReceiver::operator=(OutboundReceiver&& other) noexcept {
    if (this != &other) {
        close();
        state_ = std::move(other.state_);
    }
    return *this;
}

OutboundReceiver::~OutboundReceiver() { close(); }

void OutboundReceiver::close() {
    if (!state_) return;
    std::deque<std::string> dropped;  // freed outside the lock
    {
        std::lock_guard lock(state_->mutex);
        state_->receiver_closed = true;
        dropped.swap(state_->texts);
    }
    state_.reset();
}

asio::awaitable<OutboundReceiver::Next> OutboundReceiver::next() {
    if (!state_) co_return Next{Next::Kind::closed, {}};
    const auto state = state_;  // the wait outlives a close of this handle
    for (;;) {
        {
            std::lock_guard lock(state->mutex);
            state->rung = false;  // every ring so far is answered by this look
            if (state->woken) {
                state->woken = false;
                co_return Next{Next::Kind::woken, {}};
            }
            if (state->overflowed) co_return Next{Next::Kind::overflowed, {}};
            if (!state->texts.empty()) {
                Next n{Next::Kind::text, std::move(state->texts.front())};
                state->texts.pop_front();
                state->unsent_bytes -= n.text.size();
                co_return n;
            }
            if (state->sender_closed) co_return Next{Next::Kind::closed, {}};
        }
        co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
            [&state](auto handler) {
                std::unique_lock lock(state->mutex);
                if (std::exchange(state->rung, false)) {
                    lock.unlock();
                    const auto ex = asio::get_associated_executor(handler);
                    asio::post(ex, std::move(handler));
                    return;
                }
                state->waiter = [h = std::move(handler)]() mutable {
                    const auto ex = asio::get_associated_executor(h);
                    asio::dispatch(ex, std::move(h));
                };
            },
            asio::use_awaitable);
    }
}

void OutboundReceiver::wake() const {
    if (!state_) return;
    const auto state = state_;  // the writer may run right here and drop this handle
    detail::Waiter waiter;
    {
        std::lock_guard lock(state->mutex);
        state->woken = true;
        waiter = state->ring();
    }
    detail::resume(std::move(waiter));
}

bool OutboundWatch::evicted() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->evicted;
}

OutboundQueue make_outbound_queue(std::size_t max_unsent_bytes, std::function<void()> on_overflow) {
    auto state = std::make_shared<detail::OutboundState>();
    state->max_unsent_bytes = max_unsent_bytes;
    state->on_overflow = std::move(on_overflow);
    return OutboundQueue{OutboundSender(state), OutboundReceiver(state), OutboundWatch(state), OutboundReply(state)};
}

}  // namespace velkora::app
