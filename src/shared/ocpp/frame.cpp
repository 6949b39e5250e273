#include "shared/ocpp/frame.hpp"

#include "shared/ocpp/decimal.hpp"
#include "shared/text/json_scan.hpp"
#include "shared/text/plain_json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace velkora::shared {
namespace {

using json = nlohmann::json;
using Kind = OcppFrameError::Kind;

OcppFrameError error(Kind kind) { return OcppFrameError{.kind = kind}; }

OcppFrameError invalid_json(std::string detail) {
    return OcppFrameError{.kind = Kind::InvalidJson, .detail = std::move(detail)};
}

OcppFrameError field_mismatch(std::string_view what) {
    return OcppFrameError{.kind = Kind::FieldTypeMismatch, .detail = std::string(what)};
}

// Stands in for a number too large for a double while the text is read, then becomes infinity,
// which no payload reader accepts as a number.
constexpr std::string_view kOverflowMarker = "\\u0000number-overflow";
constexpr std::string_view kNegativeOverflowMarker = "\\u0000number-overflow-negative";

bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view t) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        return i - from;
    };
    if (i < t.size() && t[i] == '-') ++i;
    if (i < t.size() && t[i] == '0') {
        ++i;
    } else if (digits() == 0) {
        return false;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        if (digits() == 0) return false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == t.size();
}

// A grammatical number whose magnitude is beyond a double (underflow reads as zero, as before).
bool overflows_double(std::string_view token) {
    if (!is_json_number(token)) return false;
    double ignored = 0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), ignored);
    if (ec != std::errc::result_out_of_range || end != token.data() + token.size()) return false;
    // Out of range either way: decide by the sign of the decimal exponent of the leading digit.
    std::size_t i = token.starts_with('-') ? 1 : 0;
    long long position = 0;  // decimal exponent of the first non-zero digit, plus one
    bool seen_nonzero = false;
    bool after_point = false;
    for (; i < token.size() && token[i] != 'e' && token[i] != 'E'; ++i) {
        const char c = token[i];
        if (c == '.') {
            after_point = true;
        } else if (!seen_nonzero) {
            if (c != '0') {
                seen_nonzero = true;
                if (!after_point) ++position;
            } else if (after_point) {
                --position;
            }
        } else if (!after_point) {
            ++position;
        }
    }
    long long exponent = 0;
    if (i < token.size()) {
        std::string_view digits = token.substr(i + 1);
        const bool negative = digits.starts_with('-');
        if (digits.starts_with('-') || digits.starts_with('+')) digits.remove_prefix(1);
        for (char c : digits) {
            exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000'000LL);
        }
        if (negative) exponent = -exponent;
    }
    return position + exponent > 0;
}

struct Scan {
    std::optional<std::string> nesting_error;
    bool has_overflow = false;
};

// "line L, column C" of the byte at `at`, as the reader counts (bytes, from 1).
std::string position_of(std::string_view text, std::size_t at) {
    const auto before = text.substr(0, at);
    const std::size_t line = 1 + static_cast<std::size_t>(std::ranges::count(before, '\n'));
    const std::size_t last_break = before.rfind('\n');
    const std::size_t column = last_break == std::string_view::npos ? at + 1 : at - last_break;
    return fmt::format("line {}, column {}", line, column);
}

// The index of the quote that closes the string literal whose text starts at `from` (the text's
// size when none does): most of a frame's bytes are in strings, so they are skipped by memchr.
std::size_t string_end(std::string_view text, std::size_t from) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    for (const char* p = begin + from; p < end;) {
        const auto* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
        if (quote == nullptr) break;
        // Escaped when an odd number of backslashes stands right before it.
        std::size_t backslashes = 0;
        for (const char* b = quote; b > begin + from && b[-1] == '\\'; --b) ++backslashes;
        if (backslashes % 2 == 0) return static_cast<std::size_t>(quote - begin);
        p = quote + 1;
    }
    return text.size();
}

// Only a literal of more digits than a double holds, or one with an exponent, can pass its range.
bool may_overflow(std::string_view token) {
    return token.size() > 308 || token.find_first_of("eE") != std::string_view::npos;
}

// nlohmann's parser has no depth limit, so nesting is measured first (strings skipped); numbers
// beyond a double are noted, because nlohmann refuses them outright. Every frame passes here, so
// the position of a failure is counted only once there is one.
Scan scan(std::string_view text) {
    Scan result;
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            i = string_end(text, i + 1);
            continue;
        }
        if (c == '[' || c == '{') {
            if (++depth > OcppFrame::kMaxDepth) {
                result.nesting_error = fmt::format("recursion limit exceeded at {}", position_of(text, i));
                return result;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t end = i;
            while (end < text.size() && is_number_char(text[end])) ++end;
            const auto token = text.substr(i, end - i);
            if (may_overflow(token) && overflows_double(token)) result.has_overflow = true;
            i = end - 1;
        }
    }
    return result;
}

// The text with every number beyond a double replaced by the marker string.
std::string mark_overflows(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 32);
    JsonStringTracker strings;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!strings.consume(c) && (c == '-' || (c >= '0' && c <= '9'))) {
            std::size_t end = i;
            while (end < text.size() && is_number_char(text[end])) ++end;
            const auto token = text.substr(i, end - i);
            if (overflows_double(token)) {
                out += '"';
                out += token.starts_with('-') ? kNegativeOverflowMarker : kOverflowMarker;
                out += '"';
            } else {
                out += token;
            }
            i = end - 1;
            continue;
        }
        out += c;
    }
    return out;
}

// Depth is bounded by kMaxDepth here, so the recursion is too.
void restore_overflows(json& node) {
    static const std::string marker = json::parse(fmt::format("\"{}\"", kOverflowMarker)).get<std::string>();
    static const std::string negative =
        json::parse(fmt::format("\"{}\"", kNegativeOverflowMarker)).get<std::string>();
    if (node.is_string()) {
        const auto& text = node.get_ref<const std::string&>();
        if (text == marker) {
            node = std::numeric_limits<double>::infinity();
        } else if (text == negative) {
            node = -std::numeric_limits<double>::infinity();
        }
    } else if (node.is_structured()) {
        for (auto& item : node) restore_overflows(item);
    }
}

// "[json.exception.parse_error.101] parse error at line 1, column 2: ..." without the tag.
std::string reader_message(const json::exception& e) {
    std::string_view what = e.what();
    if (what.starts_with('[')) {
        if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    return std::string(what);
}

// "line L, column C" of the first character after leading whitespace.
std::string value_position(std::string_view text) {
    std::size_t line = 1;
    std::size_t column = 1;
    for (char c : text) {
        if (c == '\n') {
            ++line;
            column = 1;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            ++column;
        } else {
            break;
        }
    }
    return fmt::format("line {}, column {}", line, column);
}

std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

bool holds_raw_number(const json& value) {
    if (value.is_binary()) return true;
    if (!value.is_structured()) return false;
    for (const auto& item : value) {
        if (holds_raw_number(item)) return true;
    }
    return false;
}

// As dump(), with raw numbers written as their literal.
void write_with_raw_numbers(const json& value, std::string& out) {
    if (auto literal = ocpp::raw_number_text(value)) {
        out += *literal;
    } else if (value.is_object()) {
        out += '{';
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it != value.begin()) out += ',';
            out += dump(json(it.key()));
            out += ':';
            write_with_raw_numbers(it.value(), out);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it != value.begin()) out += ',';
            write_with_raw_numbers(*it, out);
        }
        out += ']';
    } else {
        out += dump(value);
    }
}

std::string dump_payload(const json& payload) {
    if (!holds_raw_number(payload)) return dump(payload);
    std::string out;
    write_with_raw_numbers(payload, out);
    return out;
}

}  // namespace

std::string OcppFrameError::display() const {
    switch (kind) {
        case Kind::InvalidJson: return "Invalid JSON: " + detail;
        case Kind::EmptyArray: return "Empty OCPP message array";
        case Kind::MessageTypeNotNumber: return "Message type is not a number";
        case Kind::UnknownMessageType: return fmt::format("Unknown message type: {}", message_type);
        case Kind::NotEnoughFields: return fmt::format("Expected at least {} fields, got {}", expected, got);
        case Kind::FieldTypeMismatch: return "Field type mismatch: " + detail;
    }
    return detail;
}

std::optional<std::string> OcppFrame::nesting_error(std::string_view text) {
    return scan(text).nesting_error;
}

namespace {

// The root value as nlohmann reads it; numbers beyond a double read as infinity.
std::expected<json, OcppFrameError> read_root(std::string_view text) {
    // Plain text (nearly every frame) in one pass; anything else the full way, which words
    // every failure as nlohmann does.
    if (auto plain = read_plain_json(text, OcppFrame::kMaxDepth)) return std::move(*plain);

    auto scanned = scan(text);
    if (scanned.nesting_error) return std::unexpected(invalid_json(std::move(*scanned.nesting_error)));
    try {
        if (!scanned.has_overflow) return json::parse(text);
        json root = json::parse(mark_overflows(text));
        restore_overflows(root);
        return root;
    } catch (const json::exception& e) {
        // With overflows marked, a failure position refers to the marked text: read the original
        // again for the reader's own description.
        if (scanned.has_overflow) {
            try {
                [[maybe_unused]] const json reread = json::parse(text);
            } catch (const json::exception& original) {
                return std::unexpected(invalid_json(reader_message(original)));
            }
        }
        return std::unexpected(invalid_json(reader_message(e)));
    }
}

}  // namespace

std::expected<OcppFrame, OcppFrameError> OcppFrame::parse(std::string_view text) {
    auto read = read_root(text);
    if (!read) return std::unexpected(std::move(read.error()));
    json& root = *read;
    if (!root.is_array()) {
        return std::unexpected(invalid_json(
            fmt::format("invalid type: {}, expected an array at {}", root.type_name(), value_position(text))));
    }
    auto& items = root.get_ref<json::array_t&>();
    if (items.empty()) return std::unexpected(error(Kind::EmptyArray));

    // nlohmann reads a number as unsigned exactly when it is digits only and fits 64 bits.
    if (!items[0].is_number_unsigned()) return std::unexpected(error(Kind::MessageTypeNotNumber));
    const auto type = items[0].get<std::uint64_t>();

    std::size_t required = 0;
    switch (type) {
        case kCall: required = 4; break;
        case kCallResult: required = 3; break;
        case kCallError: required = 4; break;
        default:
            return std::unexpected(OcppFrameError{.kind = Kind::UnknownMessageType, .message_type = type});
    }
    if (items.size() < required) {
        return std::unexpected(
            OcppFrameError{.kind = Kind::NotEnoughFields, .expected = required, .got = items.size()});
    }
    if (!items[1].is_string()) return std::unexpected(field_mismatch("uniqueId must be a string"));
    auto unique_id = std::move(items[1].get_ref<std::string&>());

    switch (type) {
        case kCall: {
            if (!items[2].is_string()) return std::unexpected(field_mismatch("action must be a string"));
            return OcppFrame(Call{std::move(unique_id), std::move(items[2].get_ref<std::string&>()),
                                  std::move(items[3])});
        }
        case kCallResult: return OcppFrame(CallResult{std::move(unique_id), std::move(items[2])});
        default: {
            CallError e{.unique_id = std::move(unique_id)};
            e.error_code = items[2].is_string() ? std::move(items[2].get_ref<std::string&>()) : "InternalError";
            if (items[3].is_string()) e.error_description = std::move(items[3].get_ref<std::string&>());
            if (items.size() > 4) e.error_details = std::move(items[4]);
            return OcppFrame(std::move(e));
        }
    }
}

std::string OcppFrame::serialize() const {
    struct Writer {
        std::string operator()(const Call& c) const {
            return fmt::format("[2,{},{},{}]", dump(c.unique_id), dump(c.action), dump_payload(c.payload));
        }
        std::string operator()(const CallResult& r) const {
            return fmt::format("[3,{},{}]", dump(r.unique_id), dump(r.payload));
        }
        std::string operator()(const CallError& e) const {
            return fmt::format("[4,{},{},{},{}]", dump(e.unique_id), dump(e.error_code), dump(e.error_description),
                               dump(e.error_details));
        }
    };
    return std::visit(Writer{}, message_);
}

std::optional<std::string> InboundFrame::unique_id() const {
    if (parsed) return parsed->unique_id();
    // A refused frame is read again for its id only; text deeper than the limit is not read at all.
    if (parsed.error().kind == OcppFrameError::Kind::InvalidJson) return std::nullopt;
    auto j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_array() || j.size() < 2 || !j[1].is_string()) return std::nullopt;
    return j[1].get<std::string>();
}

const std::string& OcppFrame::unique_id() const noexcept {
    return std::visit([](const auto& m) -> const std::string& { return m.unique_id; }, message_);
}

}  // namespace velkora::shared
