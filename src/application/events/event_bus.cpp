/*
 * Fans live events out from one publisher side to many subscribers through a BusState that the bus
 * and its subscribers share by shared_ptr, so it outlives whichever goes first. Publishing counts
 * the event, appends one shared message to a bounded queue under the mutex and rings the waiting
 * subscribers. Each subscriber keeps only its own sequence number and reads the common queue at
 * its own pace. Comparing that number with the queue's two ends tells it whether it lagged, has a
 * message, must wait or is finished.
 */
#include "application/events/event_bus.hpp"

#include "shared/metrics/metrics.hpp"
#include "shared/async/wake_signal.hpp"
#include "shared/logging/log.hpp"

#include <boost/asio/this_coro.hpp>

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>

namespace velkora::app {

namespace asio = boost::asio;

namespace detail {

// The mutex guards everything here except the atomic counter slots. While it is free, held.size()
// equals next_seq - head_seq: with head_seq 5 and next_seq 8 the deque holds messages 5, 6 and 7.
// Code that changes one of the three must change the others under the same lock.
struct BusState {
    std::mutex mutex;
    std::deque<EventPtr> held;     // the most recent messages, at most `capacity`
    std::uint64_t head_seq = 0;    // sequence number of held.front()
    std::uint64_t next_seq = 0;    // sequence number of the next published message
    bool closed = false;
    std::uint64_t next_subscriber = 0;
    // A subscriber's bell exists once it has waited.
    std::map<std::uint64_t, std::optional<shared::WakeSignal>> subscribers;

    // Series looked up once per kind; the registry hands out stable references, so two
    // threads racing on the first lookup store the same pointer.
    std::array<std::atomic<shared::metrics::Counter*>, std::variant_size_v<Event>> event_counters{};
    // Indexed by the slot numbers 0 to 2 that transaction_status returns, so a further status
    // needs a larger array.
    std::array<std::atomic<shared::metrics::Counter*>, 3> transaction_counters{};

    // The caller must hold the mutex, since this walks the subscriber map.
    void ring_all() {
        // WakeSignal::ring only posts, so ringing under the lock cannot re-enter it.
        for (const auto& [_, bell] : subscribers) {
            // A subscriber without a bell has not waited yet. It looks at the queue again after
            // registering one, so skipping it here loses nothing.
            if (bell) bell->ring();
        }
    }
};

}  // namespace detail

namespace {

const log::Logger kLog("events");

// The `status` label of ocpp_transactions_total and its slot in the cache, for the three
// transaction kinds.
std::optional<std::pair<const char*, std::size_t>> transaction_status(const Event& event) {
    if (std::holds_alternative<TransactionStartedEvent>(event)) return std::pair{"started", 0};
    if (std::holds_alternative<TransactionStoppedEvent>(event)) return std::pair{"stopped", 1};
    if (std::holds_alternative<TransactionBilledEvent>(event)) return std::pair{"billed", 2};
    return std::nullopt;
}

// The release store pairs with the acquire load, so a thread that sees the pointer also sees the
// counter behind it. Name, label and value matter only on the first call for a slot; later calls
// return whatever that slot already holds, so a slot must stay tied to one series.
shared::metrics::Counter& cached(std::atomic<shared::metrics::Counter*>& slot, shared::metrics::Registry& registry,
                                std::string_view name, std::string_view label, std::string_view value) {
    auto* counter = slot.load(std::memory_order_acquire);
    if (!counter) {
        counter = &registry.counter(name, {{std::string(label), std::string(value)}});
        slot.store(counter, std::memory_order_release);
    }
    return *counter;
}

}  // namespace

// --- EventSubscriber ---------------------------------------------------------------------------

EventSubscriber::EventSubscriber(std::shared_ptr<detail::BusState> state, std::uint64_t id, std::uint64_t next)
    : state_(std::move(state)), id_(id), next_(next) {}

// Moving leaves other.state_ null, which its destructor takes as the sign that the subscription
// now belongs to someone else. Without that the id would be erased while the new owner still
// reads.
EventSubscriber::EventSubscriber(EventSubscriber&& other) noexcept
    : state_(std::move(other.state_)), id_(other.id_), next_(other.next_), bell_(std::move(other.bell_)) {}

EventSubscriber::~EventSubscriber() {
    if (!state_) return;
    std::size_t remaining = 0;
    {
        std::lock_guard lock(state_->mutex);
        state_->subscribers.erase(id_);
        remaining = state_->subscribers.size();
        if (remaining == 0) {
            // Nobody can read the held messages any more.
            state_->held.clear();
            // With the queue empty both ends must meet, or the next message would be stored under
            // the wrong sequence number.
            state_->head_seq = state_->next_seq;
        }
    }
    kLog.with(log::Level::info, "Event subscriber disconnected", {{"remaining", remaining}});
}

// Reports a lag before any message. If next_ is 2 and head_seq is 5, messages 2 to 4 are gone: the
// call returns Lagged{3} and sets next_ to 5, and the following call reads held[0] unless more has
// been dropped meanwhile.
std::optional<Received> EventSubscriber::try_receive() {
    std::uint64_t missed = 0;
    {
        std::lock_guard lock(state_->mutex);
        auto& s = *state_;
        if (next_ < s.head_seq) {
            missed = s.head_seq - next_;
            next_ = s.head_seq;
        } else if (next_ < s.next_seq) {
            // With next_ 6 and head_seq 5 this reads held[1] and leaves next_ at 7. Only the
            // pointer is copied; the message stays queued for the other subscribers.
            return s.held[static_cast<std::size_t>(next_++ - s.head_seq)];
        } else if (s.closed) {
            // Tested after the unread messages, so closing the bus does not cut off what is still
            // held.
            return BusClosed{};
        } else {
            return std::nullopt;
        }
    }
    kLog.with(log::Level::warn, "Subscriber lagged", {{"missed", missed}});
    return Lagged{missed};
}

asio::awaitable<Received> EventSubscriber::receive() {
    for (;;) {
        // The queue is looked at on every turn and a ring carries no message itself, so a wake-up
        // that finds nothing simply leads to another wait.
        if (auto got = try_receive()) co_return std::move(*got);
        if (!bell_) {
            // First wait: register a bell on this coroutine's executor, then look again, since
            // a publish in between did not know whom to wake.
            bell_.emplace(co_await asio::this_coro::executor);
            // The guard ends with this block, before the next turn calls try_receive, which locks
            // the same non-recursive mutex.
            std::lock_guard lock(state_->mutex);
            state_->subscribers[id_] = bell_;
            continue;
        }
        co_await bell_->wait();
    }
}

asio::awaitable<std::optional<EventPtr>> EventSubscriber::recv() {
    for (;;) {
        auto got = co_await receive();
        if (auto* event = std::get_if<EventPtr>(&got)) co_return std::move(*event);
        if (std::holds_alternative<BusClosed>(got)) co_return std::nullopt;
    }
}

// --- EventBus ----------------------------------------------------------------------------------

EventBus::EventBus(std::size_t capacity) : EventBus(capacity, shared::metrics::Registry::global()) {}

// A capacity of 0 is raised to 1, as otherwise publish would drop each message in the same step
// that queued it.
EventBus::EventBus(std::size_t capacity, shared::metrics::Registry& metrics)
    : state_(std::make_shared<detail::BusState>()), capacity_(std::max<std::size_t>(capacity, 1)), metrics_(metrics) {}

// Waiting subscribers are rung so that they look again and find the closed flag. The state itself
// lives on until the last subscriber lets go of it.
EventBus::~EventBus() {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->ring_all();
}

std::shared_ptr<EventBus> EventBus::with_capacity(std::size_t capacity) {
    return std::make_shared<EventBus>(capacity);
}

void EventBus::publish(Event event) {
    // Taken before the event may be moved into a message further down.
    const auto type = snake_case_name(event);

    // Counted whether or not anybody listens.
    cached(state_->event_counters[event.index()], metrics_, "ocpp_events_total", "type", type).inc();
    if (auto status = transaction_status(event)) {
        cached(state_->transaction_counters[status->second], metrics_, "ocpp_transactions_total", "status",
               status->first)
            .inc();
    }

    // The message (its id from the OS's entropy) is made only for listeners, outside the lock.
    bool listened = false;
    {
        std::lock_guard lock(state_->mutex);
        listened = !state_->subscribers.empty();
    }
    std::shared_ptr<const EventMessage> message;
    if (listened) message = std::make_shared<const EventMessage>(EventMessage::create(std::move(event)));
    // Once a message is made, `event` has been moved from, so the logging below must read the
    // payload from the message.
    const Event& published = message ? message->event : event;

    std::size_t subscribers = 0;
    if (message) {
        std::lock_guard lock(state_->mutex);
        auto& s = *state_;
        // Asked again because the last subscriber may have left while the message was being made.
        // Queuing it then would leave a message nobody reads.
        subscribers = s.subscribers.size();
        if (subscribers > 0) {
            s.held.push_back(message);
            ++s.next_seq;
            // With capacity 3 and messages 0 to 2 held, publishing message 3 makes four; message 0
            // is dropped and head_seq becomes 1. A subscriber still at 0 learns of the loss on its
            // next receive.
            if (s.held.size() > capacity_) {
                s.held.pop_front();
                ++s.head_seq;
            }
            s.ring_all();
        }
    }

    if (!log::enabled(log::Level::debug, "events")) return;
    const auto charge_point = charge_point_id(published);
    const std::string_view cp_text = charge_point ? *charge_point : std::string_view("none");
    if (subscribers > 0) {
        kLog.with(log::Level::debug, "Event published",
                  {{"event_type", type}, {"charge_point_id", cp_text}, {"subscribers", subscribers}});
    } else {
        kLog.with(log::Level::debug, "Event published (no subscribers)",
                  {{"event_type", type}, {"charge_point_id", cp_text}});
    }
}

EventSubscriber EventBus::subscribe() {
    std::uint64_t id = 0;
    std::uint64_t next = 0;
    std::size_t total = 0;
    {
        std::lock_guard lock(state_->mutex);
        id = state_->next_subscriber++;
        // Starting at next_seq skips messages already held for others.
        next = state_->next_seq;
        // The entry counts as a listener at once, so messages are kept for it even before its
        // first receive.
        state_->subscribers.emplace(id, std::nullopt);
        total = state_->subscribers.size();
    }
    kLog.with(log::Level::info, "New event subscriber", {{"total", total}});
    return EventSubscriber(state_, id, next);
}

std::size_t EventBus::subscriber_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->subscribers.size();
}

std::shared_ptr<EventBus> create_event_bus() { return EventBus::with_capacity(EventBus::kDefaultCapacity); }

}  // namespace velkora::app
