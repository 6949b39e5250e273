#pragma once
// For byte-wise scans of JSON text that must skip over string literals.

namespace velkora::shared {

class JsonStringTracker {
public:
    // Feeds the next byte; true when it belongs to a string literal (its quotes included).
    constexpr bool consume(char c) noexcept {
        if (in_string_) {
            if (escaped_) {
                escaped_ = false;
            } else if (c == '\\') {
                escaped_ = true;
            } else if (c == '"') {
                in_string_ = false;
            }
            return true;
        }
        in_string_ = c == '"';
        return in_string_;
    }

private:
    bool in_string_ = false;
    bool escaped_ = false;
};

}  // namespace velkora::shared
