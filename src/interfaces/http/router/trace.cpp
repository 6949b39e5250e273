/*
 * Logs each request before and after the inner layers run, with credentials in its query masked.
 * The middleware builds the masked target once and uses it in both lines; masking goes through the
 * query pair by pair and asks the name check which values to hide.
 */
#include "interfaces/http/router/trace.hpp"

#include "interfaces/http/modules/request_id/request_id.hpp"
#include "shared/logging/log.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>

namespace velkora::http {

namespace {
const log::Logger kLog("http");
}

// Case and '-' are levelled first, so "X-Api-Key" becomes "x_api_key" and is caught by the "_key"
// suffix. Short words such as "sig" are matched whole, because as substrings they would also hit
// names like "design".
bool is_secret_query_name(std::string_view decoded_name) {
    std::string name;
    for (char c : decoded_name) name += c == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static constexpr std::array<std::string_view, 14> kExact{
        "token", "access_token", "api_key", "apikey", "key",  "password",  "passwd",
        "pwd",   "secret",       "auth",    "jwt",    "sig",  "signature", "authorization"};
    if (std::ranges::find(kExact, std::string_view(name)) != kExact.end()) return true;
    for (std::string_view part : {"password", "secret", "credential", "apikey"})
        if (name.find(part) != std::string::npos) return true;
    for (std::string_view suffix : {"_token", "_key", "_jwt"})
        if (name.ends_with(suffix)) return true;
    return false;
}

// "/a?x=1&token=abc&y" becomes "/a?x=1&token=***&y". Names stay as the client wrote them, pairs
// without '=' are copied unchanged, and the path is not masked.
std::string loggable_target(std::string_view target) {
    const auto query_at = target.find('?');
    if (query_at == std::string_view::npos) return std::string(target);
    std::string out(target.substr(0, query_at + 1));
    std::string_view query = target.substr(query_at + 1);
    for (;;) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        // Named as the query reader reads it, so "%74oken" or "TOKEN" is masked like "token".
        const auto eq = pair.find('=');
        if (eq != std::string_view::npos && is_secret_query_name(percent_decode(pair.substr(0, eq), true))) {
            out += pair.substr(0, eq + 1);
            out += "***";
        } else {
            out += pair;
        }
        if (amp == std::string_view::npos) break;
        out += '&';
        query.remove_prefix(amp + 1);
    }
    return out;
}

Middleware trace_middleware() {
    return [](Request& request, const Handler& next) -> boost::asio::awaitable<Response> {
        std::string id(request_id_of(request));
        const std::string uri = loggable_target(request.target);
        kLog.with(log::Level::debug, "started processing request",
                  {{"request_id", id}, {"method", request.method}, {"uri", uri}});
        auto start = std::chrono::steady_clock::now();
        // An exception from the inner layers passes straight through, and then no closing line is
        // written.
        Response response = co_await next(request);
        // Measured until the inner layers return the response, in whole milliseconds rounded down.
        auto latency_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        kLog.with(response.status >= 500 ? log::Level::error : log::Level::debug, "finished processing request",
                  {{"request_id", id}, {"method", request.method}, {"uri", uri},
                   {"status", response.status}, {"latency_ms", latency_ms}});
        co_return response;
    };
}

}  // namespace velkora::http
