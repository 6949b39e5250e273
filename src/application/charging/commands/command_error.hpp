#pragma once
// The failure of a CSMS-initiated call. Endpoints show its display text unchanged.
#include <fmt/format.h>

#include <expected>
#include <string>

namespace velkora::app {

class CommandError {
public:
    enum class Kind { not_connected, send_failed, timeout, invalid_response, call_error, unsupported_version };

    static CommandError not_connected(std::string text) { return {Kind::not_connected, std::move(text), {}}; }
    static CommandError send_failed(std::string text) { return {Kind::send_failed, std::move(text), {}}; }
    static CommandError timeout() { return {Kind::timeout, {}, {}}; }
    static CommandError invalid_response(std::string text) { return {Kind::invalid_response, std::move(text), {}}; }
    static CommandError call_error(std::string code, std::string description) {
        return {Kind::call_error, std::move(code), std::move(description)};
    }
    static CommandError unsupported_version(std::string text) {
        return {Kind::unsupported_version, std::move(text), {}};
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

}  // namespace velkora::app

template <>
struct fmt::formatter<velkora::app::CommandError> : fmt::formatter<std::string> {
    template <typename Ctx>
    auto format(const velkora::app::CommandError& e, Ctx& ctx) const {
        return fmt::formatter<std::string>::format(e.message(), ctx);
    }
};
