#pragma once
// The common road of every request builder: write the request, send it, read the typed answer.
// Only the builders include this.
#include "application/charging/commands/command_sender.hpp"
#include "shared/ocpp/date_time.hpp"
#include "shared/logging/log.hpp"
#include "shared/ocpp/enum_text.hpp"
#include "shared/time/rfc3339.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace velkora::app::commands {

inline const log::Logger kBuilderLog("commands");

template <typename Response>
using AnswerReader = std::expected<Response, std::string> (*)(const nlohmann::json&);

// Sends `payload` as `action` and reads the answer with `read`. The payload is written once here
// so that a request the JSON writer refuses (invalid UTF-8) fails as "Serialization failed".
template <typename Response>
boost::asio::awaitable<CommandResult<Response>> exchange(CommandSender& sender, std::string charge_point_id,
                                                         std::string_view action, nlohmann::json payload,
                                                         AnswerReader<Response> read) {
    try {
        (void)payload.dump();
    } catch (const nlohmann::json::exception& e) {
        co_return std::unexpected(CommandError::not_serializable(e.what()));
    }
    auto answer = co_await sender.send_command(std::move(charge_point_id), std::string(action), std::move(payload));
    if (!answer) co_return std::unexpected(std::move(answer.error()));
    auto parsed = read(*answer);
    if (!parsed) {
        co_return std::unexpected(
            CommandError::invalid_response(fmt::format("Failed to parse response: {}", parsed.error())));
    }
    co_return std::move(*parsed);
}

// The answer's result mapped by `fn`, or the failure unchanged.
template <typename T, typename Fn>
auto map_answer(CommandResult<T> answer, Fn&& fn) -> CommandResult<std::invoke_result_t<Fn, T&>> {
    if (!answer) return std::unexpected(std::move(answer.error()));
    return fn(*answer);
}

// The standard's name of an answer's status.
template <typename E>
std::string status_text(E status) {
    return std::string(shared::ocpp::to_string(status));
}

// Most answers carry only a status: this maps such an answer to its text.
inline constexpr auto status_of = [](const auto& answer) { return status_text(answer.status); };

// Log text of an optional value: the value, or "none".
template <typename T>
std::string log_text(const std::optional<T>& value) {
    return value ? fmt::format("{}", *value) : std::string("none");
}

// OCPP 1.6 date-time of an instant: a fraction only when it is not zero.
inline shared::ocpp::DateTime ocpp_time(UtcTime t) { return shared::ocpp::DateTime::z(t); }
// OCPP 2.0.1 date-time: always milliseconds, 2025-06-01T10:00:00.000Z.
inline shared::ocpp::DateTime ocpp201_time(UtcTime t) { return shared::ocpp::DateTime::millis(t); }

// Request id of commands that need a fresh one: whole seconds since 1970 on the system clock,
// low 32 bits read as signed; 0 before 1970.
inline std::int32_t clock_request_id() {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    if (seconds < 0) return 0;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds)));
}

// Lower-cased ASCII copy, for the lenient text mappings.
inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace velkora::app::commands
