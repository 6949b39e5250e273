#pragma once
// The type of every date-time member of the message records: the instant, checked once when the
// record is read, and the text it travels as. A received text is kept as it came (it is logged and
// written back unchanged); a time the central system sends is written in the form it is made with.
#include "shared/time/rfc3339.hpp"

#include <expected>
#include <string>

namespace velkora::shared::ocpp {

class DateTime {
public:
    DateTime() = default;

    // "2025-03-01T10:00:00Z", with a fraction only when there is one (3, 6 or 9 digits).
    static DateTime z(UtcTime instant);
    // Exactly three fraction digits: "2025-03-01T10:00:00.000Z".
    static DateTime millis(UtcTime instant);
    // Any RFC 3339 text the shared reader accepts, kept as given; the reader's error otherwise.
    static std::expected<DateTime, std::string> parse(std::string text);

    UtcTime instant() const noexcept { return instant_; }
    const std::string& text() const noexcept { return text_; }

    bool operator==(const DateTime&) const = default;

private:
    DateTime(UtcTime instant, std::string text) : instant_(instant), text_(std::move(text)) {}

    UtcTime instant_{};
    std::string text_;
};

}  // namespace velkora::shared::ocpp
