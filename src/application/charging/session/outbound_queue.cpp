#include "application/charging/session/outbound_queue.hpp"

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <utility>
#include <mutex>

namespace velkora::app {

namespace asio = boost::asio;

namespace detail {

// A one-slot channel used as a doorbell: a ring while one is pending is a no-op, and the waiting
// side re-checks the state after every ring, so no wake-up is lost.
using Doorbell = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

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
    std::unique_ptr<Doorbell> bell;  // created by the first wait, on the receiver's executor

    // Called with the lock held; the ring itself happens after the caller unlocks.
    Doorbell* bell_to_ring() { return bell.get(); }
};

namespace {
void ring(Doorbell* bell) {
    if (bell) bell->try_send(boost::system::error_code{});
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
    detail::Doorbell* bell;
    {
        std::lock_guard lock(state_->mutex);
        state_->sender_closed = true;
        bell = state_->bell_to_ring();
    }
    detail::ring(bell);
    state_.reset();
}

std::expected<void, std::string> OutboundSender::send(std::string text) const {
    if (!state_) return std::unexpected(std::string("channel closed"));
    detail::Doorbell* bell;
    bool refused = false;
    std::function<void()> overflow_hook;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->receiver_closed) return std::unexpected(std::string("channel closed"));
        if (state_->overflowed || text.size() > state_->max_unsent_bytes - state_->unsent_bytes) {
            if (!state_->overflowed) overflow_hook = std::move(state_->on_overflow);
            state_->overflowed = true;
            refused = true;
        } else {
            state_->unsent_bytes += text.size();
            state_->texts.push_back(std::move(text));
        }
        bell = state_->bell_to_ring();
    }
    detail::ring(bell);
    if (overflow_hook) overflow_hook();
    if (refused) return std::unexpected(std::string("outbound queue full"));
    return {};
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
    auto executor = co_await asio::this_coro::executor;
    for (;;) {
        detail::Doorbell* bell;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->woken) {
                state_->woken = false;
                co_return Next{Next::Kind::woken, {}};
            }
            if (state_->overflowed) co_return Next{Next::Kind::overflowed, {}};
            if (!state_->texts.empty()) {
                Next n{Next::Kind::text, std::move(state_->texts.front())};
                state_->texts.pop_front();
                state_->unsent_bytes -= n.text.size();
                co_return n;
            }
            if (state_->sender_closed) co_return Next{Next::Kind::closed, {}};
            if (!state_->bell)
                state_->bell = std::make_unique<detail::Doorbell>(executor, 1);
            bell = state_->bell.get();
        }
        boost::system::error_code ec;
        co_await bell->async_receive(asio::redirect_error(asio::use_awaitable, ec));
    }
}

void OutboundReceiver::wake() const {
    if (!state_) return;
    detail::Doorbell* bell;
    {
        std::lock_guard lock(state_->mutex);
        state_->woken = true;
        bell = state_->bell_to_ring();
    }
    detail::ring(bell);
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
    return OutboundQueue{OutboundSender(state), OutboundReceiver(state), OutboundWatch(state)};
}

}  // namespace velkora::app
