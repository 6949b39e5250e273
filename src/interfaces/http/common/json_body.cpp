#include "interfaces/http/common/json_body.hpp"

#include "interfaces/http/common/api_response.hpp"

#include <set>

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

// nlohmann prefixes its messages with "[json.exception.parse_error.101] "; the text after it
// names the problem, line and column.
std::string parser_message(const std::string& what) {
    auto close = what.find("] ");
    return what.starts_with("[json.exception.") && close != std::string::npos ? what.substr(close + 2) : what;
}

// Tracks where the parser is, to find members given twice and to name their path.
class DuplicateFinder {
public:
    bool on_event(nlohmann::json::parse_event_t event, const nlohmann::json& parsed) {
        using E = nlohmann::json::parse_event_t;
        switch (event) {
            case E::object_start:
                enter_element();
                frames_.push_back({true, {}, {}, 0});
                break;
            case E::array_start:
                enter_element();
                frames_.push_back({false, {}, {}, 0});
                break;
            case E::object_end:
            case E::array_end:
                if (!frames_.empty()) frames_.pop_back();
                break;
            case E::key:
                if (!frames_.empty()) {
                    auto& top = frames_.back();
                    top.key = parsed.get<std::string>();
                    if (!top.keys.insert(top.key).second && !duplicate_) {
                        duplicate_ = path_prefix() + "duplicate field `" + parsed.get<std::string>() + "`";
                    }
                }
                break;
            case E::value:
                enter_element();
                break;
        }
        return true;
    }
    const std::optional<std::string>& duplicate() const { return duplicate_; }

private:
    struct Frame {
        bool is_object;
        std::set<std::string> keys;
        std::string key;
        std::size_t next_index;
    };

    void enter_element() {
        if (!frames_.empty() && !frames_.back().is_object) ++frames_.back().next_index;
    }

    // "a.b[2]: " for the container the duplicate sits in; empty at the top level.
    std::string path_prefix() const {
        std::string path;
        for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
            const auto& f = frames_[i];
            if (f.is_object) path += (path.empty() ? "" : ".") + f.key;
            else path += "[" + std::to_string(f.next_index - 1) + "]";
        }
        return path.empty() ? path : path + ": ";
    }

    std::vector<Frame> frames_;
    std::optional<std::string> duplicate_;
};

}  // namespace

bool is_json_content_type(std::optional<std::string_view> content_type) {
    if (!content_type) return false;
    std::string mime = lower(trim(content_type->substr(0, content_type->find(';'))));
    auto slash = mime.find('/');
    if (slash == std::string::npos || mime.substr(0, slash) != "application") return false;
    std::string subtype = mime.substr(slash + 1);
    return subtype == "json" || subtype.ends_with("+json");
}

std::expected<nlohmann::json, JsonRejection> parse_json_body(const Request& request) {
    if (!is_json_content_type(request.headers.get("content-type")))
        return std::unexpected(JsonRejection{415, std::string(kMissingJsonContentType)});
    if (request.body_limit_exceeded) return std::unexpected(JsonRejection{413, std::string(kBodyTooLarge)});

    DuplicateFinder finder;
    nlohmann::json::parser_callback_t callback = [&finder](int, nlohmann::json::parse_event_t event,
                                                           nlohmann::json& parsed) {
        return finder.on_event(event, parsed);
    };
    try {
        auto value = nlohmann::json::parse(request.body, callback);
        if (finder.duplicate()) return std::unexpected(shape_rejection(*finder.duplicate()));
        return value;
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(JsonRejection{400, "Failed to parse the request body as JSON: " + parser_message(e.what())});
    }
}

JsonRejection shape_rejection(std::string reader_message) {
    return JsonRejection{422, "Failed to deserialize the JSON body into the target type: " + reader_message};
}

Response plain_rejection_response(const JsonRejection& rejection) {
    return Response::text(rejection.status, rejection.text);
}

std::string validation_text(const std::vector<ValidationFailure>& failures) {
    std::string out;
    for (const auto& f : failures) {
        if (!out.empty()) out += "; ";
        out += f.field + ": " + (f.message ? *f.message : "\"" + f.code + "\"");
    }
    return out.empty() ? "Validation failed" : out;
}

Response validated_json_rejection(const JsonRejection& rejection) {
    return error_response(400, "Invalid JSON: " + rejection.text);
}

Response validation_rejection(const std::vector<ValidationFailure>& failures) {
    return error_response(422, validation_text(failures));
}

}  // namespace velkora::http
