#pragma once
// The failure of a CSMS-initiated call. The kind says what went wrong; its wording is the one
// table in command_error.cpp. It reaches the interfaces as a DomainError (to_domain_error), whose
// text is message() unchanged.
#include "shared/errors/domain_error.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace velkora::app {

class CommandError {
public:
    enum class Kind {
        not_connected,        // no session to the station (or its version is not known)
        send_failed,          // the frame could not be handed to the connection
        not_serializable,     // the request could not be written as JSON
        empty_list,           // a request that must not go out with an empty list
        not_offered,          // the station's protocol version has no such command
        invalid_profile,      // the charging profile given does not fit the version's schema
        timeout,              // the station did not answer in time
        invalid_response,     // the answer (or its absence: a closed channel) could not be read
        call_error,           // the station answered with a CALLERROR
        unsupported_version,  // the command is not available for the station's version
        queue_full,           // too many commands already wait for the station
    };

    static CommandError not_connected(std::string text) { return {Kind::not_connected, std::move(text), {}}; }
    static CommandError send_failed(std::string text) { return {Kind::send_failed, std::move(text), {}}; }
    static CommandError not_serializable(std::string why) { return {Kind::not_serializable, std::move(why), {}}; }
    // "{action} needs at least one {entry}"
    static CommandError empty_list(std::string_view action, std::string_view entry) {
        return {Kind::empty_list, fmt::format("{} needs at least one {}", action, entry), {}};
    }
    static CommandError not_offered(std::string text) { return {Kind::not_offered, std::move(text), {}}; }
    static CommandError invalid_profile(std::string text) { return {Kind::invalid_profile, std::move(text), {}}; }
    static CommandError timeout() { return {Kind::timeout, {}, {}}; }
    static CommandError invalid_response(std::string text) { return {Kind::invalid_response, std::move(text), {}}; }
    static CommandError call_error(std::string code, std::string description) {
        return {Kind::call_error, std::move(code), std::move(description)};
    }
    static CommandError unsupported_version(std::string text) {
        return {Kind::unsupported_version, std::move(text), {}};
    }

    // "Command queue full for charge point CP1: 16 commands waiting"
    static CommandError queue_full(std::string charge_point_id, std::size_t waiting) {
        return {Kind::queue_full, std::move(charge_point_id), std::to_string(waiting)};
    }

    Kind kind() const { return kind_; }
    // The carried text; for a CallError, the station's error code.
    const std::string& text() const { return text_; }
    const std::string& code() const { return text_; }
    // Only a CallError carries a description.
    const std::string& description() const { return description_; }

    // "Charge point not connected: ...", "Response timeout", "CallError <code>: <description>" ...
    std::string message() const;

    friend bool operator==(const CommandError&, const CommandError&) = default;

private:
    CommandError(Kind kind, std::string text, std::string description)
        : kind_(kind), text_(std::move(text)), description_(std::move(description)) {}

    Kind kind_;
    std::string text_;
    std::string description_;
};

template <typename T>
using CommandResult = std::expected<T, CommandError>;

// StationCommand with message() as its text; a full queue is Unavailable (the station is busy,
// asking again later can succeed).
inline shared::DomainError to_domain_error(const CommandError& error) {
    if (error.kind() == CommandError::Kind::queue_full) return shared::DomainError::unavailable(error.message());
    return shared::DomainError::station_command(error.message());
}

}  // namespace velkora::app

template <>
struct fmt::formatter<velkora::app::CommandError> : fmt::formatter<std::string> {
    template <typename Ctx>
    auto format(const velkora::app::CommandError& e, Ctx& ctx) const {
        return fmt::formatter<std::string>::format(e.message(), ctx);
    }
};
