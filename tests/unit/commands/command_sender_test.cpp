/*
 * Drives CommandSender against FakeStation peers and checks how a call can end: answered, rejected
 * with a CallError, timed out, cut off by a disconnect, or refused before it is sent. The
 * coroutine tests share one registry, and a FakeStation built on that registry and a sender plays
 * the charge point. Its replies come either from a spawned serve() loop or by hand, through
 * next_call() and answer() with the id of the call. A station that gets neither stays silent,
 * which is how the timeouts are produced. The final test needs no event loop and compares the kind
 * and text of the errors.
 */
#include "application/charging/commands/command_sender.hpp"
#include "application/charging/session/registry.hpp"
#include "shared/logging/log.hpp"
#include "support/fake_station.hpp"
#include "support/run_async.hpp"

#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <tuple>
#include <vector>

namespace velkora::app {
namespace {

namespace asio = boost::asio;
using nlohmann::json;
using test::FakeStation;
using test::run_async;

// Brace-initialised JSON inside a coroutine trips g++ 12 ("array used as initializer").
json json_of(const char* text) { return json::parse(text); }

// GoogleTest builds a new fixture for each test, so both senders start without earlier calls; the
// tests that name CS-1 depend on that. `registry` has to stay the first member, because members
// are initialised in declaration order and both senders are created from it.
struct SenderFixture : ::testing::Test {
    std::shared_ptr<SessionRegistry> registry = SessionRegistry::shared();
    // Answered calls wait long enough for any loaded machine; only the silence tests time out, on `hasty`.
    std::shared_ptr<CommandSender> sender =
        create_command_sender(registry, CommandSender::Settings{.response_timeout = std::chrono::seconds(30)});
    std::shared_ptr<CommandSender> hasty =
        create_command_sender(registry, CommandSender::Settings{.response_timeout = std::chrono::milliseconds(50)});
};

TEST_F(SenderFixture, FirstCallIsCs1AndItsAnswerCompletesIt) {
    run_async([&](asio::io_context& io) -> asio::awaitable<void> {
        FakeStation cp1(*registry, *sender, "CP1", domain::OcppVersion::V16);
        FakeStation cp2(*registry, *sender, "CP2", domain::OcppVersion::V16);
        // The reply has to come from a second coroutine, since this one is suspended inside
        // send_command until the answer arrives. Both serve() loops are therefore spawned before
        // the first send.
        asio::co_spawn(io, cp1.serve([](const auto&) -> test::Reply {
            return json{{"status", "Accepted"}};
        }),
                       asio::detached);
        asio::co_spawn(io, cp2.serve([](const auto&) -> test::Reply {
            return json{{"status", "Rejected"}};
        }),
                       asio::detached);

        auto first = co_await sender->send_command("CP1", "ClearCache", json::object());
        auto second = co_await sender->send_command("CP2", "ClearCache", json::object());
        // The usual ASSERT macros leave with a plain return, which a coroutine may not contain,
        // hence the CO_ variants. Here the check guards the dereference of `first`.
        CO_ASSERT_TRUE(first.has_value());
        EXPECT_EQ(*first, json_of(R"({"status":"Accepted"})"));
        EXPECT_EQ(*second, json_of(R"({"status":"Rejected"})"));
        CO_ASSERT_EQ(cp1.calls().size(), 1u);
        EXPECT_EQ(cp1.calls()[0].unique_id, "CS-1");
        EXPECT_EQ(cp1.calls()[0].action, "ClearCache");
        // One counter numbers the calls of all stations on a sender: this is the first call CP2
        // sees, yet it is CS-2 because CP1 took CS-1.
        EXPECT_EQ(cp2.calls()[0].unique_id, "CS-2");
        EXPECT_EQ(sender->pending_count(), 0u);
        cp1.disconnect();
        cp2.disconnect();
    });
}

// A CallError from the station comes back as an error value, not as an exception. Its code and
// description are joined into the message, so NotSupported and x give "CallError NotSupported: x".
TEST_F(SenderFixture, CallErrorCarriesCodeAndDescription) {
    // Declared outside the coroutine so that the captured lines are still there for the check
    // after the loop has finished.
    log::Capture logs;
    run_async([&](asio::io_context& io) -> asio::awaitable<void> {
        FakeStation cp(*registry, *sender, "CP1", domain::OcppVersion::V16);
        asio::co_spawn(io, cp.serve([](const auto&) -> test::Reply {
            return test::CallErrorReply{std::string("NotSupported"), std::string("x")};
        }),
                       asio::detached);
        auto answer = co_await sender->send_command("CP1", "Reset", json_of(R"({"type":"Soft"})"));
        CO_ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error().kind(), CommandError::Kind::call_error);
        EXPECT_EQ(answer.error().message(), "CallError NotSupported: x");
        cp.disconnect();
    });
    EXPECT_TRUE(logs.contains(log::Level::warn, "Received error"));
}

// No serve() loop is spawned, so the call stays unanswered until the 50 ms of `hasty` have passed.
TEST_F(SenderFixture, SilenceTimesOutAndALateAnswerIsUnknown) {
    log::Capture logs;
    run_async([&](asio::io_context&) -> asio::awaitable<void> {
        FakeStation cp(*registry, *hasty, "CP1", domain::OcppVersion::V16);
        auto answer = co_await hasty->send_command("CP1", "Reset", json::object());
        CO_ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error().message(), "Response timeout");
        EXPECT_EQ(hasty->pending_count(), 0u);
        // By now the timeout has removed CS-1 from the pending calls, so this answer finds no one
        // waiting. It must be dropped with a warning and leave the finished result alone.
        cp.answer("CS-1", json_of(R"({"status":"Accepted"})"));
        cp.disconnect();
    });
    EXPECT_TRUE(logs.contains(log::Level::warn, "Command timed out"));
    EXPECT_TRUE(logs.contains(log::Level::warn, "Response for unknown request"));
}

TEST_F(SenderFixture, AnswerFromAnotherStationDoesNotCount) {
    run_async([&](asio::io_context&) -> asio::awaitable<void> {
        FakeStation cp1(*registry, *hasty, "CP1", domain::OcppVersion::V16);
        FakeStation cp2(*registry, *hasty, "CP2", domain::OcppVersion::V16);
        auto pending = hasty->send_command("CP1", "ClearCache", json::object());
        cp2.answer("CS-1", json_of(R"({"status":"Accepted"})"));
        auto answer = co_await std::move(pending);
        CO_ASSERT_FALSE(answer.has_value());
        // CP1 itself never replies, so the 50 ms limit of `hasty` is what ends this call.
        EXPECT_EQ(answer.error().kind(), CommandError::Kind::timeout);
        cp1.disconnect();
        cp2.disconnect();
    });
}

TEST_F(SenderFixture, DisconnectEndsOnlyThatStationsCallsAtOnce) {
    run_async([&](asio::io_context& io) -> asio::awaitable<void> {
        // Long enough that a timeout would show up as a failure of "at once".
        auto& patient = sender;
        FakeStation cp1(*registry, *patient, "CP1", domain::OcppVersion::V16);
        FakeStation cp2(*registry, *patient, "CP2", domain::OcppVersion::V16);
        // Two layers: the optional is empty while the call is still waiting, and once set it holds
        // either the JSON answer or an error.
        std::optional<CommandResult<json>> other;
        // The lambda itself is passed, not the result of calling it, so that co_spawn keeps the
        // closure alive while its coroutine runs. It refers to locals of this test, which
        // therefore must not finish before `other` is set.
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                other = co_await patient->send_command("CP2", "ClearCache", json::object());
            },
            asio::detached);

        const auto started = std::chrono::steady_clock::now();
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                // Waiting for the call to reach CP1 makes sure it is outstanding when the session
                // ends. Disconnecting earlier could end it as not connected instead of with
                // "Channel closed".
                co_await cp1.next_call();
                cp1.disconnect();
            },
            asio::detached);
        auto answer = co_await patient->send_command("CP1", "Reset", json::object());
        CO_ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error().message(), "Invalid response: Channel closed");
        // The sender would wait 30 seconds, so finishing in under 5 shows that the disconnect
        // ended the call and not the timeout.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

        EXPECT_FALSE(other.has_value());  // CP2's call still waits
        auto call = co_await cp2.next_call();
        cp2.answer(call->unique_id, json_of(R"({"status":"Accepted"})"));
        asio::steady_timer tick(io, std::chrono::milliseconds(1));
        // The spawned coroutine stores the result on a later turn of the loop, so this one has to
        // give up control until that has happened.
        while (!other) {
            tick.expires_after(std::chrono::milliseconds(1));
            co_await tick.async_wait(asio::use_awaitable);
        }
        EXPECT_TRUE(other->has_value());
        cp2.disconnect();
    });
}

TEST_F(SenderFixture, StationWithoutSessionIsNotConnected) {
    run_async([&](asio::io_context&) -> asio::awaitable<void> {
        auto answer = co_await sender->send_command("CP9", "Reset", json::object());
        CO_ASSERT_FALSE(answer.has_value());
        // The message repeats itself because the prefix of the error kind is followed by a detail
        // that names the station. No FakeStation was created for CP9, so the call fails without
        // becoming pending.
        EXPECT_EQ(answer.error().message(), "Charge point not connected: Charge point CP9 not connected");
        EXPECT_EQ(sender->pending_count(), 0u);
    });
}

// Polls the io_context until `done` holds (each wait is one loop turn; the bound is run_async's).
asio::awaitable<void> until(asio::io_context& io, const std::function<bool()>& done) {
    asio::steady_timer tick(io);
    // The condition is tested before the first wait, so one that already holds costs no loop turn.
    // `done` is kept by reference: await the result in the same expression that passes the lambda,
    // or the temporary function is gone when it is called.
    while (!done()) {
        tick.expires_after(std::chrono::milliseconds(1));
        co_await tick.async_wait(asio::use_awaitable);
    }
}

TEST_F(SenderFixture, CallsToOneStationGoOutOneAtATimeInTheOrderAsked) {
    run_async([&](asio::io_context& io) -> asio::awaitable<void> {
        FakeStation cp1(*registry, *sender, "CP1", domain::OcppVersion::V16);
        FakeStation cp2(*registry, *sender, "CP2", domain::OcppVersion::V16);
        asio::co_spawn(io, cp2.serve([](const auto&) -> test::Reply { return json{{"status", "Accepted"}}; }),
                       asio::detached);
        // Four different actions make the order visible when the calls arrive at CP1.
        const std::vector<std::string> actions{"Reset", "ClearCache", "UnlockConnector", "TriggerMessage"};
        std::vector<std::optional<CommandResult<json>>> answers(actions.size());
        for (std::size_t i = 0; i < actions.size(); ++i) {
            // `i` is captured by value because the loop has moved on by the time the coroutine
            // resumes. The vectors are captured by reference and must not be resized while the
            // calls run.
            asio::co_spawn(
                io,
                [&, i]() -> asio::awaitable<void> {
                    answers[i] = co_await sender->send_command("CP1", actions[i], json::object());
                },
                asio::detached);
        }
        // Another station is not held up by CP1's line.
        auto other = co_await sender->send_command("CP2", "ClearCache", json::object());
        EXPECT_TRUE(other.has_value());

        for (std::size_t i = 0; i < actions.size(); ++i) {
            auto call = co_await cp1.next_call();
            CO_ASSERT_TRUE(call.has_value());
            EXPECT_EQ(call->action, actions[i]);
            // Only the call that was sent counts as pending. In the first round three more are
            // waiting in line, and the count is still 1.
            EXPECT_EQ(sender->pending_count(), 1u) << "one CALL outstanding, at " << actions[i];
            EXPECT_FALSE(answers[i].has_value());
            // CP1 has no serve() loop, so the next call is released only by this answer. Echoing
            // the index proves that each reply reaches the caller it belongs to.
            cp1.answer(call->unique_id, json{{"n", i}});
            co_await until(io, [&] { return answers[i].has_value(); });
            CO_ASSERT_TRUE(answers[i]->has_value());
            EXPECT_EQ((**answers[i])["n"], i);
        }
        EXPECT_EQ(cp1.calls().size(), actions.size());
        cp1.disconnect();
        cp2.disconnect();
    });
}

TEST_F(SenderFixture, AFullLineRefusesAtOnceAndALeavingStationEndsItsLine) {
    // The limit of 2 covers waiting calls only. Of the three calls spawned below, one goes out and
    // two fill the line, so a fourth is refused.
    auto short_line = create_command_sender(
        registry, CommandSender::Settings{.response_timeout = std::chrono::seconds(30), .queue_max = 2});
    run_async([&](asio::io_context& io) -> asio::awaitable<void> {
        FakeStation cp(*registry, *short_line, "CP1", domain::OcppVersion::V201);
        std::vector<std::optional<CommandResult<json>>> answers(3);
        for (std::size_t i = 0; i < answers.size(); ++i) {
            asio::co_spawn(
                io,
                [&, i]() -> asio::awaitable<void> {
                    answers[i] = co_await short_line->send_command("CP1", "ClearCache", json::object());
                },
                asio::detached);
        }
        co_await cp.next_call();  // the first is out, two wait
        auto refused = co_await short_line->send_command("CP1", "Reset", json::object());
        CO_ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind(), CommandError::Kind::queue_full);
        EXPECT_EQ(refused.error().message(), "Command queue full for charge point CP1: 2 commands waiting");
        // A full line maps to Unavailable, unlike the error kinds in the table of the last test,
        // which become StationCommand.
        EXPECT_EQ(to_domain_error(refused.error()).kind(), shared::DomainError::Kind::Unavailable);

        const auto started = std::chrono::steady_clock::now();
        cp.disconnect();
        co_await until(io, [&] { return answers[1].has_value() && answers[2].has_value(); });
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        EXPECT_EQ(answers[0]->error().message(), "Invalid response: Channel closed");
        // The waiting calls were never sent, so they end as not connected, while the one already
        // out ends with "Channel closed".
        EXPECT_EQ(answers[1]->error().message(), "Charge point not connected: Charge point CP1 not connected");
        EXPECT_EQ(answers[2]->error().message(), "Charge point not connected: Charge point CP1 not connected");
        EXPECT_EQ(cp.calls().size(), 1u);
    });
}

// Time spent in the line counts against a call's limit. The second call is asked just after the
// first goes out, the station stays silent, and its 400 ms are used up before its turn comes.
TEST_F(SenderFixture, ACallWhoseTimeRunsOutWhileItWaitsIsNeverSent) {
    log::Capture logs;
    auto patient_enough = create_command_sender(
        registry, CommandSender::Settings{.response_timeout = std::chrono::milliseconds(400)});
    run_async([&](asio::io_context& io) -> asio::awaitable<void> {
        FakeStation cp(*registry, *patient_enough, "CP1", domain::OcppVersion::V16);
        std::optional<CommandResult<json>> behind;
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                co_await cp.next_call();  // the first is out: the second asks behind it
                behind = co_await patient_enough->send_command("CP1", "Reset", json::object());
            },
            asio::detached);
        auto first = co_await patient_enough->send_command("CP1", "ClearCache", json::object());
        co_await until(io, [&] { return behind.has_value(); });
        EXPECT_EQ(first.error().kind(), CommandError::Kind::timeout);
        EXPECT_EQ(behind->error().message(), "Response timeout");
        EXPECT_EQ(patient_enough->pending_count(), 0u);
        cp.disconnect();
        // After the disconnect next_call() returns empty instead of waiting, which shows that no
        // second call was left to read.
        EXPECT_FALSE(co_await cp.next_call());  // nothing but the first reached the station
        EXPECT_EQ(cp.calls().size(), 1u);
    });
    // The full text is needed, since "Command timed out" alone would also match the warning for
    // the first call.
    EXPECT_TRUE(logs.contains(log::Level::warn, "Command timed out before it was sent"));
}

TEST(CommandErrorText, EveryVariantDisplaysItsText) {
    using Kind = CommandError::Kind;
    // Several kinds share a prefix, such as "Failed to send: ", so the text alone does not
    // identify the kind and both are compared.
    const std::vector<std::tuple<CommandError, Kind, std::string>> cases{
        {CommandError::not_connected("a"), Kind::not_connected, "Charge point not connected: a"},
        {CommandError::send_failed("b"), Kind::send_failed, "Failed to send: b"},
        {CommandError::not_serializable("bad UTF-8"), Kind::not_serializable,
         "Failed to send: Serialization failed: bad UTF-8"},
        {CommandError::empty_list("GetVariables", "variable"), Kind::empty_list,
         "Failed to send: GetVariables needs at least one variable"},
        {CommandError::not_offered("GetBaseReport is not supported for OCPP 1.6 charge points"), Kind::not_offered,
         "Failed to send: GetBaseReport is not supported for OCPP 1.6 charge points"},
        {CommandError::invalid_profile("Invalid v1.6 ChargingProfile JSON: x"), Kind::invalid_profile,
         "Invalid response: Invalid v1.6 ChargingProfile JSON: x"},
        {CommandError::timeout(), Kind::timeout, "Response timeout"},
        {CommandError::invalid_response("c"), Kind::invalid_response, "Invalid response: c"},
        {CommandError::call_error("NotSupported", "x"), Kind::call_error, "CallError NotSupported: x"},
        {CommandError::unsupported_version("d"), Kind::unsupported_version, "Unsupported version: d"},
    };
    // Kept out of the table because the loop expects StationCommand for each entry, and queue_full
    // maps to Unavailable.
    EXPECT_EQ(CommandError::queue_full("CP1", 32).message(), "Command queue full for charge point CP1: 32 commands waiting");
    for (const auto& [error, kind, text] : cases) {
        EXPECT_EQ(error.kind(), kind) << text;
        EXPECT_EQ(error.message(), text);
        EXPECT_EQ(fmt::format("{}", error), text);
        // The interfaces see it as a StationCommand error with the same text.
        const auto served = to_domain_error(error);
        EXPECT_EQ(served.kind(), shared::DomainError::Kind::StationCommand) << text;
        EXPECT_EQ(served.display(), text);
    }
}

}  // namespace
}  // namespace velkora::app
