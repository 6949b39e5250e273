#include "application/charging/commands/command_sender.hpp"

#include "application/charging/session/registry.hpp"
#include "application/charging/station_key.hpp"
#include "shared/concurrent/sharded_map.hpp"
#include "shared/logging/log.hpp"
#include "shared/ocpp/frame.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <deque>

namespace velkora::app {

namespace asio = boost::asio;
using nlohmann::json;

namespace {

const log::Logger kSenderLog("commands");

using Outcome = CommandResult<json>;
using OutcomeChannel = asio::experimental::concurrent_channel<void(boost::system::error_code, Outcome)>;

// The sending end of one call's one-shot channel. Delivering hands the outcome to the waiter;
// dropping it undelivered closes the channel, which the waiter reads as "Channel closed".
class Completion {
public:
    explicit Completion(std::shared_ptr<OutcomeChannel> channel) : channel_(std::move(channel)) {}
    Completion(Completion&&) noexcept = default;
    Completion& operator=(Completion&& other) noexcept {
        if (this != &other) {
            drop();
            channel_ = std::move(other.channel_);
        }
        return *this;
    }
    ~Completion() { drop(); }

    // Capacity 1 and a single delivery: never blocks, and succeeds unless the waiter is gone.
    void deliver(Outcome outcome) {
        if (auto channel = std::move(channel_)) channel->try_send(boost::system::error_code{}, std::move(outcome));
    }

private:
    void drop() {
        if (auto channel = std::move(channel_)) channel->close();
    }
    std::shared_ptr<OutcomeChannel> channel_;
};

struct PendingRequest {
    std::string action;
    Completion response;
};

using PendingKey = StationKey<std::string>;  // (charge point id, message id)

// Tells one waiting call that the station's turn is its own (true) or that its time ran out (false).
using TurnChannel = asio::experimental::concurrent_channel<void(boost::system::error_code, bool)>;

// One call waiting for its station's turn. Its state changes only under the line's lock, so the
// turn and the deadline never both claim it.
struct Ticket {
    enum class State { waiting, granted, expired, abandoned };
    explicit Ticket(std::shared_ptr<TurnChannel> c) : channel(std::move(c)) {}
    std::shared_ptr<TurnChannel> channel;
    State state = State::waiting;
};

// A station's turn: whether a call of ours is out (or about to go), and the calls waiting, in order.
struct Line {
    bool busy = false;
    std::deque<std::shared_ptr<Ticket>> waiting;
};

bool idle(const Line& line) { return !line.busy && line.waiting.empty(); }

}  // namespace

struct CommandSender::Pending {
    shared::ShardedMap<PendingKey, PendingRequest, 32, StationKeyHash> calls;
};

struct CommandSender::Lines {
    shared::ShardedMap<std::string, Line> lines;

    // Hands the station's turn to its first waiting call, or frees it (a free line is dropped).
    void pass_on(const std::string& charge_point_id) {
        auto next = lines.with_entry(charge_point_id, [](Line& line) -> std::shared_ptr<Ticket> {
            if (line.waiting.empty()) {
                line.busy = false;
                return nullptr;
            }
            auto first = std::move(line.waiting.front());
            line.waiting.pop_front();
            first->state = Ticket::State::granted;
            return first;
        });
        if (next) {
            next->channel->try_send(boost::system::error_code{}, true);
        } else {
            lines.erase_if(charge_point_id, idle);
        }
    }

    // Takes a call that still waits out of the line, in state `to`; gives the state it had.
    Ticket::State leave(const std::string& charge_point_id, const std::shared_ptr<Ticket>& ticket, Ticket::State to) {
        const auto was = lines.with_entry(charge_point_id, [&](Line& line) {
            const auto state = ticket->state;
            if (state == Ticket::State::waiting) {
                std::erase(line.waiting, ticket);
                ticket->state = to;
            }
            return state;
        });
        lines.erase_if(charge_point_id, idle);
        return was;
    }
};

// The station's turn while one call holds it, passed on however the call ends (its coroutine
// destroyed mid-way too): no call keeps its station's line closed.
class CommandSender::Turn {
public:
    Turn(std::shared_ptr<Lines> lines, std::string charge_point_id)
        : lines_(std::move(lines)), charge_point_id_(std::move(charge_point_id)) {}
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn() { lines_->pass_on(charge_point_id_); }

private:
    std::shared_ptr<Lines> lines_;
    std::string charge_point_id_;
};

// A call's place in its station's line until the turn reaches it or its time runs out. Destroyed
// before either was read, it leaves the line, or passes on the turn that was handed to it.
class CommandSender::Waiting {
public:
    Waiting(std::shared_ptr<Lines> lines, std::string charge_point_id, std::shared_ptr<Ticket> ticket)
        : lines_(std::move(lines)), charge_point_id_(std::move(charge_point_id)), ticket_(std::move(ticket)) {}
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;
    ~Waiting() {
        if (settled_) return;
        if (lines_->leave(charge_point_id_, ticket_, Ticket::State::abandoned) == Ticket::State::granted)
            lines_->pass_on(charge_point_id_);
    }

    // Whether the turn came before the deadline; either way the place is given up.
    asio::awaitable<bool> turn_before(std::chrono::steady_clock::time_point deadline) {
        auto executor = co_await asio::this_coro::executor;
        asio::steady_timer expiry(executor, deadline);
        expiry.async_wait([lines = lines_, id = charge_point_id_, ticket = ticket_](boost::system::error_code ec) {
            if (ec) return;
            if (lines->leave(id, ticket, Ticket::State::expired) == Ticket::State::waiting)
                ticket->channel->try_send(boost::system::error_code{}, false);
        });
        auto [ec, granted] = co_await ticket_->channel->async_receive(asio::as_tuple(asio::use_awaitable));
        expiry.cancel();
        settled_ = !ec;
        co_return !ec && granted;
    }

private:
    std::shared_ptr<Lines> lines_;
    std::string charge_point_id_;
    std::shared_ptr<Ticket> ticket_;
    bool settled_ = false;
};

CommandSender::CommandSender(std::shared_ptr<SessionRegistry> registry, Settings settings)
    : registry_(std::move(registry)),
      settings_(settings),
      pending_(std::make_shared<Pending>()),
      lines_(std::make_shared<Lines>()) {}

CommandSender::~CommandSender() = default;

std::shared_ptr<CommandSender> create_command_sender(std::shared_ptr<SessionRegistry> registry,
                                                     CommandSender::Settings settings) {
    return std::make_shared<CommandSender>(std::move(registry), settings);
}

asio::awaitable<CommandResult<json>> CommandSender::send_command(std::string charge_point_id, std::string action,
                                                                 json payload) {
    // The command's time counts from here: waiting for the station's turn is part of it.
    const auto deadline = std::chrono::steady_clock::now() + settings_.response_timeout;
    auto executor = co_await asio::this_coro::executor;

    enum class Place { first, queued, full };
    auto ticket = std::make_shared<Ticket>(std::make_shared<TurnChannel>(executor, 1));
    std::size_t waiting = 0;
    const auto place = lines_->lines.with_entry(charge_point_id, [&](Line& line) {
        if (!line.busy) {
            line.busy = true;
            return Place::first;
        }
        waiting = line.waiting.size();
        if (waiting >= settings_.queue_max) return Place::full;
        line.waiting.push_back(ticket);
        return Place::queued;
    });
    if (place == Place::full) {
        kSenderLog.with(log::Level::warn, "Command queue full",
                        {{"charge_point_id", charge_point_id}, {"action", action}, {"waiting", waiting}});
        co_return std::unexpected(CommandError::queue_full(std::move(charge_point_id), waiting));
    }
    if (place == Place::queued) {
        Waiting in_line(lines_, charge_point_id, std::move(ticket));
        const bool turn = co_await in_line.turn_before(deadline);
        if (!turn) {
            kSenderLog.with(log::Level::warn, "Command timed out before it was sent",
                            {{"charge_point_id", charge_point_id}, {"action", action}});
            co_return std::unexpected(CommandError::timeout());
        }
    }

    Turn turn(lines_, charge_point_id);
    // A turn that comes with less than a tenth of the command's time left is passed on unused: the
    // answer could hardly come back in time, and the calls that waited behind a silent one would
    // otherwise reach the station in a burst the moment it timed out.
    if (deadline - std::chrono::steady_clock::now() < settings_.response_timeout / 10) {
        kSenderLog.with(log::Level::warn, "Command timed out before it was sent",
                        {{"charge_point_id", charge_point_id}, {"action", action}});
        co_return std::unexpected(CommandError::timeout());
    }
    co_return co_await exchange(charge_point_id, action, std::move(payload), deadline);
}

asio::awaitable<CommandResult<json>> CommandSender::exchange(const std::string& charge_point_id,
                                                             const std::string& action, json payload,
                                                             std::chrono::steady_clock::time_point deadline) {
    const auto message_id = fmt::format("CS-{}", next_id_.fetch_add(1, std::memory_order_relaxed));
    auto frame = shared::OcppFrame(shared::OcppFrame::Call{message_id, action, std::move(payload)}).serialize();

    auto executor = co_await asio::this_coro::executor;
    auto channel = std::make_shared<OutcomeChannel>(executor, 1);
    PendingKey key{charge_point_id, message_id};
    pending_->calls.insert_or_assign(key, PendingRequest{action, Completion(channel)});

    kSenderLog.with(log::Level::info, "Sending command",
                    {{"charge_point_id", charge_point_id}, {"action", action}, {"message_id", message_id}});

    if (auto sent = registry_->send_to(charge_point_id, std::move(frame)); !sent) {
        pending_->calls.erase(key);
        co_return std::unexpected(CommandError::not_connected(std::move(sent.error())));
    }

    // The deadline is one more contender for the pending entry: the timer completes the call
    // only if it removes the entry first, so an answer that got there first always wins.
    asio::steady_timer expiry(executor, deadline);
    expiry.async_wait([pending = pending_, key, action](boost::system::error_code ec) {
        if (ec) return;
        if (auto request = pending->calls.erase(key)) {
            kSenderLog.with(log::Level::warn, "Command timed out",
                            {{"charge_point_id", key.first}, {"action", action}, {"message_id", key.second}});
            request->response.deliver(std::unexpected(CommandError::timeout()));
        }
    });

    auto [ec, outcome] = co_await channel->async_receive(asio::as_tuple(asio::use_awaitable));
    expiry.cancel();
    if (ec) {
        pending_->calls.erase(key);
        co_return std::unexpected(CommandError::invalid_response("Channel closed"));
    }
    co_return std::move(outcome);
}

void CommandSender::handle_response(std::string_view charge_point_id, std::string_view message_id, json payload) {
    auto request = pending_->calls.erase(PendingKey{charge_point_id, message_id});
    if (!request) {
        kSenderLog.with(log::Level::warn, "Response for unknown request",
                        {{"charge_point_id", charge_point_id}, {"message_id", message_id}});
        return;
    }
    kSenderLog.with(log::Level::info, "Received response",
                    {{"charge_point_id", charge_point_id}, {"action", request->action}, {"message_id", message_id}});
    request->response.deliver(std::move(payload));
}

void CommandSender::handle_error(std::string_view charge_point_id, std::string_view message_id,
                                 std::string_view error_code, std::string_view error_description) {
    auto request = pending_->calls.erase(PendingKey{charge_point_id, message_id});
    if (!request) return;
    kSenderLog.with(log::Level::warn, "Received error",
                    {{"charge_point_id", charge_point_id},
                     {"action", request->action},
                     {"message_id", message_id},
                     {"error_code", error_code},
                     {"error_description", error_description}});
    request->response.deliver(
        std::unexpected(CommandError::call_error(std::string(error_code), std::string(error_description))));
}

void CommandSender::cancel_pending_for(std::string_view charge_point_id) {
    // Each removed entry closes its channel as it is destroyed, after its shard's lock is released.
    pending_->calls.erase_all_if(
        [&](const PendingKey& key, const PendingRequest&) { return key.first == charge_point_id; });
}

std::size_t CommandSender::pending_count() const { return pending_->calls.size(); }

}  // namespace velkora::app
