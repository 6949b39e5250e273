/*
 * Acts as a station inside the test process: the constructor registers a session and keeps the
 * receiving end of its outbound queue. next_call takes frames off that queue and records them, and
 * serve loops over it to turn each call into an answer. Answers go back through the command
 * sender, matched by station id and the call's unique id.
 */
#include "support/fake_station.hpp"

#include <gtest/gtest.h>

namespace velkora::test {

namespace asio = boost::asio;

FakeStation::FakeStation(app::SessionRegistry& registry, app::CommandSender& sender, std::string id,
                         domain::OcppVersion version)
    : registry_(registry), sender_(sender), id_(std::move(id)) {
    auto queue = app::make_outbound_queue();
    receiver_ = std::move(queue.receiver);
    auto outcome = registry_.register_session(id_, std::move(queue.sender), version);
    // A refused registration leaves the id at 0, which the expectation below reports without
    // stopping construction.
    if (auto* registered = std::get_if<app::Registered>(&outcome)) connection_id_ = registered->connection_id;
    EXPECT_NE(connection_id_, 0u) << "fake station " << id_ << " was not registered";
}

FakeStation::~FakeStation() { registry_.force_unregister(id_); }

asio::awaitable<std::optional<shared::OcppFrame::Call>> FakeStation::next_call() {
    for (;;) {
        auto next = co_await receiver_.next();
        if (next.kind == app::OutboundReceiver::Next::Kind::closed) co_return std::nullopt;
        if (next.kind != app::OutboundReceiver::Next::Kind::text) continue;
        auto frame = shared::OcppFrame::parse(next.text);
        if (!frame || !frame->call()) {
            ADD_FAILURE() << "station " << id_ << " received a frame that is not a CALL: " << next.text;
            continue;
        }
        // Both lists grow together, so an index names the same call in each; the text is moved out
        // last.
        calls_.push_back(*frame->call());
        call_texts_.push_back(std::move(next.text));
        co_return *frame->call();
    }
}

asio::awaitable<void> FakeStation::serve(std::function<Reply(const shared::OcppFrame::Call&)> respond) {
    while (auto call = co_await next_call()) {
        auto reply = respond(*call);
        // Silence matches neither branch, so the sender hears nothing and the call stays
        // unanswered.
        if (auto* payload = std::get_if<nlohmann::json>(&reply)) {
            sender_.handle_response(id_, call->unique_id, std::move(*payload));
        } else if (auto* error = std::get_if<CallErrorReply>(&reply)) {
            sender_.handle_error(id_, call->unique_id, error->code, error->description);
        }
    }
}

void FakeStation::answer(const std::string& message_id, nlohmann::json payload) {
    sender_.handle_response(id_, message_id, std::move(payload));
}

void FakeStation::disconnect() {
    registry_.unregister(id_, connection_id_);
    sender_.cancel_pending_for(id_);
}

}  // namespace velkora::test
