/*
 * Implements the request and response values and the composition of middleware around a handler.
 * Header lookups share one ASCII case-insensitive comparison, while path parameters are matched
 * exactly. The lookups and the path and query accessors return views into the object's own
 * strings, so a view must not outlive the request or header list, nor a change to the string
 * behind it.
 */
#include "interfaces/http/common/http_message.hpp"

#include <algorithm>

namespace velkora::http {

bool iequals(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // Folds only A to Z, so the result does not depend on the locale and bytes outside
               // ASCII must match exactly.
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

bool is_visible_ascii(std::string_view value) noexcept {
    // An empty value passes, since there is no character to refuse.
    return std::ranges::all_of(value, [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u == '\t' || (u >= 0x20 && u <= 0x7E);
    });
}

std::optional<std::string_view> Headers::get(std::string_view name) const {
    for (auto& [k, v] : entries_)
        if (iequals(k, name)) return std::string_view(v);
    return std::nullopt;
}

void Headers::set(std::string_view name, std::string_view value) {
    // Erasing first leaves a single entry, placed at the end of the list whatever its old
    // position. The value must not be a view into an entry of this list, because erase can destroy
    // or move that text before add copies it.
    erase(name);
    add(name, value);
}

void Headers::add(std::string_view name, std::string_view value) { entries_.emplace_back(name, value); }

void Headers::erase(std::string_view name) {
    std::erase_if(entries_, [&](const Entry& e) { return iequals(e.first, name); });
}

std::string_view Request::path() const {
    std::string_view t(target);
    // Without a "?", find gives npos and substr keeps the whole target; "/a?b=1" gives "/a".
    return t.substr(0, t.find('?'));
}

std::string_view Request::query() const {
    std::string_view t(target);
    auto q = t.find('?');
    // The npos case needs its own branch: npos + 1 wraps to 0, which would return the whole target
    // as the query.
    return q == std::string_view::npos ? std::string_view{} : t.substr(q + 1);
}

std::optional<std::string_view> Request::param(std::string_view name) const {
    for (auto& [k, v] : params)
        if (k == name) return std::string_view(v);
    return std::nullopt;
}

Response Response::empty(unsigned status) {
    Response r;
    r.status = status;
    return r;
}

Response Response::with_body(unsigned status, std::string_view content_type, std::string body) {
    Response r;
    r.status = status;
    r.headers.set("content-type", content_type);
    r.body = std::move(body);
    return r;
}

Response Response::with_shared_body(unsigned status, std::string_view content_type, std::string_view bytes,
                                    std::shared_ptr<const void> owner) {
    Response r;
    r.status = status;
    r.headers.set("content-type", content_type);
    r.shared_body = bytes;
    // The body is only a view, so the owner travels with the response to keep the bytes alive;
    // with a null owner they must outlive the response by other means.
    r.shared_owner = std::move(owner);
    return r;
}

Response Response::with_source(unsigned status, std::string_view content_type, std::shared_ptr<BodySource> source) {
    Response r;
    r.status = status;
    r.headers.set("content-type", content_type);
    r.source = std::move(source);
    return r;
}

Response Response::text(unsigned status, std::string body) { return with_body(status, kContentTypeText, std::move(body)); }

Response Response::json_text(unsigned status, std::string json_body) {
    return with_body(status, kContentTypeJson, std::move(json_body));
}

namespace {
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Zero is a valid digit, so a negative value marks a character that is not hexadecimal.
    return -1;
}
}  // namespace

std::string percent_decode(std::string_view s, bool plus_as_space) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '+' && plus_as_space) {
            out += ' ';
        } else if (c == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            // "%2F" gives 2 * 16 + 15 = 47, which is "/". The loop then skips both digits, so
            // decoded output is not decoded again: "%2541" becomes "%41".
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

Handler wrap(Middleware middleware, Handler inner) {
    // The closure lives inside the returned handler, which outlives every call it serves.
    return Handler([middleware = std::move(middleware), inner = std::move(inner)](
                       Request& request) -> boost::asio::awaitable<Response> {
        co_return co_await middleware(request, inner);
    });
}

Handler stack(std::vector<Middleware> outermost_first, Handler inner) {
    // Wrapping runs from the last layer to the first, so the first ends up outermost. With layers
    // A, B around h, B wraps h and A wraps that; a request meets A, B, then h. An empty list
    // returns the handler unchanged.
    for (auto it = outermost_first.rbegin(); it != outermost_first.rend(); ++it) inner = wrap(std::move(*it), std::move(inner));
    return inner;
}

}  // namespace velkora::http
