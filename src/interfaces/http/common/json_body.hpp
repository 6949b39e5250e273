#pragma once
// JSON request bodies, parsed by the system's strict JSON reader (a member given twice is
// refused). A body type T provides
//     static std::expected<T, shared::json::Error> from_json(const shared::json::Value& value);
// (typed reading with shared/json/read.hpp), whose error text carries the member path. `read_json<T>` answers the plain-text rejections (415, 413, 400, 422);
// `read_validated_json<T>` additionally runs `std::vector<ValidationFailure> T::validate() const`
// and answers in the envelope (400 "Invalid JSON: ...", 422 "field: message; ...").
#include "interfaces/http/common/http_message.hpp"

#include "shared/json/value.hpp"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace velkora::http {

inline constexpr std::string_view kMissingJsonContentType = "Expected request with `Content-Type: application/json`";
inline constexpr std::string_view kBodyTooLarge = "Failed to buffer the request body: length limit exceeded";

// Why a body could not be read as T: the status the plain reader answers and its text.
struct JsonRejection {
    unsigned status;
    std::string text;
};

bool is_json_content_type(std::optional<std::string_view> content_type);

// Content type, size and syntax (duplicate members anywhere are refused as data errors).
std::expected<shared::json::Value, JsonRejection> parse_json_body(const Request& request);

JsonRejection shape_rejection(const shared::json::Error& error);  // 422

template <typename T>
std::expected<T, JsonRejection> decode_json_body(const Request& request) {
    auto parsed = parse_json_body(request);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    auto value = T::from_json(*parsed);
    if (!value) return std::unexpected(shape_rejection(value.error()));
    return std::move(*value);
}

Response plain_rejection_response(const JsonRejection& rejection);

template <typename T>
std::expected<T, Response> read_json(const Request& request) {
    auto value = decode_json_body<T>(request);
    if (!value) return std::unexpected(plain_rejection_response(value.error()));
    return std::move(*value);
}

struct ValidationFailure {
    std::string field;
    std::string code;                    // the rule's short name
    std::optional<std::string> message;  // when the rule declares one
};

// "field: message" (or the code in double quotes) per failure, joined by "; ";
// "Validation failed" when there is none.
std::string validation_text(const std::vector<ValidationFailure>& failures);

Response validated_json_rejection(const JsonRejection& rejection);            // 400 envelope
Response validation_rejection(const std::vector<ValidationFailure>& failures);  // 422 envelope

template <typename T>
std::expected<T, Response> read_validated_json(const Request& request) {
    auto value = decode_json_body<T>(request);
    if (!value) return std::unexpected(validated_json_rejection(value.error()));
    if (auto failures = value->validate(); !failures.empty()) return std::unexpected(validation_rejection(failures));
    return std::move(*value);
}

}  // namespace velkora::http
