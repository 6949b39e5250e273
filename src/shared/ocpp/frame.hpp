#pragma once
// OCPP-J framing: one WebSocket text frame is a JSON array [type, id, ...]. Only the shape is
// checked here; payload contents are the message handlers' concern.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velkora::shared {

struct OcppFrameError {
    enum class Kind {
        InvalidJson,           // detail: the JSON reader's description
        EmptyArray,
        MessageTypeNotNumber,
        UnknownMessageType,    // message_type
        NotEnoughFields,       // expected, got
        FieldTypeMismatch,     // detail: "uniqueId must be a string" / "action must be a string"
    };

    Kind kind;
    std::string detail{};
    std::uint64_t message_type = 0;
    std::size_t expected = 0;
    std::size_t got = 0;

    // "Invalid JSON: ...", "Empty OCPP message array", "Expected at least 4 fields, got 3" ...
    std::string display() const;

    bool operator==(const OcppFrameError&) const = default;
};

class OcppFrame {
public:
    // Payloads keep object members in key byte order (nlohmann::json's std::map).
    struct Call {
        std::string unique_id;
        std::string action;
        nlohmann::json payload;
        bool operator==(const Call&) const = default;
    };
    struct CallResult {
        std::string unique_id;
        nlohmann::json payload;
        bool operator==(const CallResult&) const = default;
    };
    struct CallError {
        std::string unique_id;
        std::string error_code{};
        std::string error_description{};
        nlohmann::json error_details = nlohmann::json::object();
        bool operator==(const CallError&) const = default;
    };
    using Message = std::variant<Call, CallResult, CallError>;

    static constexpr std::uint64_t kCall = 2;
    static constexpr std::uint64_t kCallResult = 3;
    static constexpr std::uint64_t kCallError = 4;
    // Arrays and objects nested deeper than this (the outer array counted) are refused.
    static constexpr int kMaxDepth = 127;

    OcppFrame(Call call) : message_(std::move(call)) {}
    OcppFrame(CallResult result) : message_(std::move(result)) {}
    OcppFrame(CallError error) : message_(std::move(error)) {}

    // Pure: no logging. Checks run in a fixed order and the first failure is returned. A number
    // beyond the range of a double is read as infinity, which payload readers refuse.
    static std::expected<OcppFrame, OcppFrameError> parse(std::string_view text);

    // The reader's description when the text nests arrays and objects deeper than kMaxDepth.
    static std::optional<std::string> nesting_error(std::string_view text);

    // Compact JSON text; never fails (invalid UTF-8 in texts is replaced by U+FFFD).
    std::string serialize() const;

    const Message& message() const noexcept { return message_; }
    Message& message() noexcept { return message_; }
    const std::string& unique_id() const noexcept;

    const Call* call() const noexcept { return std::get_if<Call>(&message_); }
    const CallResult* call_result() const noexcept { return std::get_if<CallResult>(&message_); }
    const CallError* call_error() const noexcept { return std::get_if<CallError>(&message_); }

    bool operator==(const OcppFrame&) const = default;

private:
    Message message_;
};

// One inbound text frame, read once where it arrives: the text as received and the frame it
// parses to (or why it does not). Logging, masking, the message id and dispatch all use this.
struct InboundFrame {
    std::string_view text;  // valid while the frame is handled
    std::expected<OcppFrame, OcppFrameError> parsed;

    static InboundFrame read(std::string_view text) { return InboundFrame{text, OcppFrame::parse(text)}; }

    // The message id for log lines: the parsed frame's, else element 1 of a JSON array whose
    // element 1 is a string (a frame refused for another reason), else none.
    std::optional<std::string> unique_id() const;
};

}  // namespace velkora::shared

template <>
struct fmt::formatter<velkora::shared::OcppFrameError> : fmt::formatter<std::string_view> {
    template <typename Ctx>
    auto format(const velkora::shared::OcppFrameError& e, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(e.display(), ctx);
    }
};
