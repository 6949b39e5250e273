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

}  // namespace

struct CommandSender::Pending {
    shared::ShardedMap<PendingKey, PendingRequest, 32, StationKeyHash> calls;
};

CommandSender::CommandSender(std::shared_ptr<SessionRegistry> registry, Settings settings)
    : registry_(std::move(registry)), settings_(settings), pending_(std::make_shared<Pending>()) {}

CommandSender::~CommandSender() = default;

std::shared_ptr<CommandSender> create_command_sender(std::shared_ptr<SessionRegistry> registry,
                                                     CommandSender::Settings settings) {
    return std::make_shared<CommandSender>(std::move(registry), settings);
}

asio::awaitable<CommandResult<json>> CommandSender::send_command(std::string charge_point_id, std::string action,
                                                                 json payload) {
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
    asio::steady_timer deadline(executor, settings_.response_timeout);
    deadline.async_wait([pending = pending_, key, action](boost::system::error_code ec) {
        if (ec) return;
        if (auto request = pending->calls.erase(key)) {
            kSenderLog.with(log::Level::warn, "Command timed out",
                            {{"charge_point_id", key.first}, {"action", action}, {"message_id", key.second}});
            request->response.deliver(std::unexpected(CommandError::timeout()));
        }
    });

    auto [ec, outcome] = co_await channel->async_receive(asio::as_tuple(asio::use_awaitable));
    deadline.cancel();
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
