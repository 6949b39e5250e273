#pragma once
// Issues CSMS-initiated OCPP calls and matches the stations' answers to the waiting callers.
// Message ids are "CS-1", "CS-2", ... for the life of one sender (one server start). The pending
// entry of a call exists before its frame leaves, and whoever removes the entry (answer, error,
// timeout, cancellation) alone decides the outcome, so each caller gets exactly one.
// OCPP-J allows one CALL of ours outstanding per station: the calls to one station go out one at a
// time in the order asked, the rest wait (a bounded number) within their own timeout, and a call
// whose time runs out while it waits is never sent.
#include "application/charging/commands/command_error.hpp"
#include "application/charging/ports/call_result_sink.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velkora::app {

class SessionRegistry;

class CommandSender final : public CallResultSink {
public:
    struct Settings {
        // From the call to its answer, the wait for the station's turn included.
        std::chrono::milliseconds response_timeout = std::chrono::seconds(30);
        // Calls that may wait behind a station's outstanding one; past it a call fails at once.
        std::size_t queue_max = 32;
    };

    CommandSender(std::shared_ptr<SessionRegistry> registry, Settings settings);
    ~CommandSender() override;
    CommandSender(const CommandSender&) = delete;
    CommandSender& operator=(const CommandSender&) = delete;

    // Sends [2, "CS-n", action, payload] and waits for the answer's payload (unchecked).
    boost::asio::awaitable<CommandResult<nlohmann::json>> send_command(std::string charge_point_id, std::string action,
                                                                       nlohmann::json payload);

    void handle_response(std::string_view charge_point_id, std::string_view message_id,
                         nlohmann::json payload) override;
    void handle_error(std::string_view charge_point_id, std::string_view message_id, std::string_view error_code,
                      std::string_view error_description) override;
    void cancel_pending_for(std::string_view charge_point_id) override;

    // Outstanding calls (for views and tests).
    std::size_t pending_count() const;

private:
    struct Pending;
    struct Lines;
    class Turn;
    class Waiting;

    boost::asio::awaitable<CommandResult<nlohmann::json>> exchange(const std::string& charge_point_id,
                                                                   const std::string& action, nlohmann::json payload,
                                                                   std::chrono::steady_clock::time_point deadline);

    std::shared_ptr<SessionRegistry> registry_;
    Settings settings_;
    std::shared_ptr<Pending> pending_;  // shared with the deadline timers
    std::shared_ptr<Lines> lines_;      // each station's turn, shared with the waits for it
    std::atomic<std::uint64_t> next_id_{1};
};

std::shared_ptr<CommandSender> create_command_sender(std::shared_ptr<SessionRegistry> registry,
                                                     CommandSender::Settings settings = {});

}  // namespace velkora::app
