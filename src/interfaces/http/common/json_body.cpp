/*
 * Reads JSON request bodies and words the answers for those it refuses. parse_json_body checks the
 * content type, the size and then the syntax, stopping at the first failure with a status and
 * text. That rejection becomes either a plain-text answer with its own status or an enveloped 400,
 * while failed validation rules become an enveloped 422.
 */
#include "interfaces/http/common/json_body.hpp"

#include "interfaces/http/common/api_response.hpp"


namespace velkora::http {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

bool is_json_content_type(std::optional<std::string_view> content_type) {
    if (!content_type) return false;
    // Parameters are cut off before trimming and lowering, so "Application/JSON ; charset=utf-8"
    // compares as "application/json".
    std::string mime = lower(trim(content_type->substr(0, content_type->find(';'))));
    auto slash = mime.find('/');
    if (slash == std::string::npos || mime.substr(0, slash) != "application") return false;
    std::string subtype = mime.substr(slash + 1);
    // The suffix form admits types such as "application/problem+json".
    return subtype == "json" || subtype.ends_with("+json");
}

std::expected<shared::json::Value, JsonRejection> parse_json_body(const Request& request) {
    if (!is_json_content_type(request.headers.get("content-type")))
        return std::unexpected(JsonRejection{415, std::string(kMissingJsonContentType)});
    // Must come before parsing: a body over the limit was not read, so the parser would report a
    // misleading syntax error.
    if (request.body_limit_exceeded) return std::unexpected(JsonRejection{413, std::string(kBodyTooLarge)});
    auto parsed = shared::json::parse(request.body);
    if (parsed) return std::move(*parsed);
    // A repeated member is well-formed JSON of the wrong shape, not a syntax error.
    if (parsed.error().message.starts_with("duplicate field")) return std::unexpected(shape_rejection(parsed.error()));
    // Errors whose message starts with "duplicate field" have already left with 422. That test
    // relies on the parser's wording, so changing the message there would turn them into 400s.
    return std::unexpected(
        JsonRejection{400, "Failed to parse the request body as JSON: " + parsed.error().text_with_path()});
}

JsonRejection shape_rejection(const shared::json::Error& error) {
    return JsonRejection{422, "Failed to deserialize the JSON body into the target type: " + error.text_with_path()};
}

Response plain_rejection_response(const JsonRejection& rejection) {
    return Response::text(rejection.status, rejection.text);
}

std::string validation_text(const std::vector<ValidationFailure>& failures) {
    std::string out;
    for (const auto& f : failures) {
        if (!out.empty()) out += "; ";
        // A failure without a message shows its quoted code: field "name" with code "length" gives
        // name: "length".
        out += f.field + ": " + (f.message ? *f.message : "\"" + f.code + "\"");
    }
    return out.empty() ? "Validation failed" : out;
}

Response validated_json_rejection(const JsonRejection& rejection) {
    // The rejection's own status is dropped, so 415, 413 and 422 also answer 400 here; only the
    // text tells them apart.
    return error_response(400, "Invalid JSON: " + rejection.text);
}

Response validation_rejection(const std::vector<ValidationFailure>& failures) {
    return error_response(422, validation_text(failures));
}

}  // namespace velkora::http
