#include "shared/ocpp/frame.hpp"

#include "shared/text/json_scan.hpp"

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

// nlohmann's parser has no depth limit, so nesting is measured first (strings skipped).
std::optional<std::string> nesting_error(std::string_view text) {
    int depth = 0;
    JsonStringTracker strings;
    std::size_t line = 1;
    std::size_t column = 0;
    for (char c : text) {
        ++column;
        if (c == '\n') {
            ++line;
            column = 0;
        }
        if (strings.consume(c)) continue;
        if (c == '[' || c == '{') {
            if (++depth > OcppFrame::kMaxDepth) {
                return fmt::format("recursion limit exceeded at line {}, column {}", line, column);
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return std::nullopt;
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

std::expected<OcppFrame, OcppFrameError> OcppFrame::parse(std::string_view text) {
    if (auto nesting = nesting_error(text)) return std::unexpected(invalid_json(std::move(*nesting)));

    json root;
    try {
        root = json::parse(text);
    } catch (const json::exception& e) {
        return std::unexpected(invalid_json(reader_message(e)));
    }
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
            return fmt::format("[2,{},{},{}]", dump(c.unique_id), dump(c.action), dump(c.payload));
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

const std::string& OcppFrame::unique_id() const noexcept {
    return std::visit([](const auto& m) -> const std::string& { return m.unique_id; }, message_);
}

}  // namespace velkora::shared
