#pragma once
// The HTTP layer's own request and response: plain values, independent of Beast, so handler
// modules include no networking headers. Handlers and middleware are coroutines.
#include <boost/asio/awaitable.hpp>

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkora::http {

inline constexpr std::size_t kBodyLimit = 1024 * 1024;  // 1 MiB

inline constexpr std::string_view kContentTypeJson = "application/json";
inline constexpr std::string_view kContentTypeText = "text/plain; charset=utf-8";

// Header list in arrival order; names compare case-insensitively.
class Headers {
public:
    using Entry = std::pair<std::string, std::string>;

    std::optional<std::string_view> get(std::string_view name) const;  // first occurrence
    bool contains(std::string_view name) const { return get(name).has_value(); }
    void set(std::string_view name, std::string_view value);  // replaces every occurrence
    void add(std::string_view name, std::string_view value);
    void erase(std::string_view name);

    const std::vector<Entry>& entries() const { return entries_; }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    std::vector<Entry> entries_;
};

bool iequals(std::string_view a, std::string_view b) noexcept;

// Typed values that layers attach to a request (the caller's identity, the request id ...).
class Extensions {
public:
    template <typename T>
    void insert(T value) {
        for (auto& item : items_)
            if (auto* existing = std::any_cast<T>(&item)) {
                *existing = std::move(value);
                return;
            }
        items_.emplace_back(std::move(value));
    }
    template <typename T>
    const T* get() const {
        for (auto& item : items_)
            if (auto* found = std::any_cast<T>(&item)) return found;
        return nullptr;
    }

private:
    std::vector<std::any> items_;
};

struct PeerAddress {
    std::string ip;
    std::uint16_t port = 0;
};


struct Request {
    std::string method;  // as sent: "GET", "POST" ...
    std::string target;  // path and query as received
    Headers headers;
    std::string body;
    // The body was longer than the limit and was not read; body readers refuse such a request.
    bool body_limit_exceeded = false;
    bool websocket_upgrade = false;
    std::optional<PeerAddress> peer;

    // Set by the router before the middleware stack runs.
    std::optional<std::string> matched_route;                 // template, e.g. "/api/v1/users/{id}"
    std::vector<std::pair<std::string, std::string>> params;  // percent-decoded path parameters
    Extensions extensions;

    std::string_view path() const;   // raw path, without the query
    std::string_view query() const;  // raw query, without "?"; empty when none
    std::optional<std::string_view> param(std::string_view name) const;
};

class UpgradedStream;  // server/upgrade.hpp: the connection handed over after a 101

// A body made while it is sent, for an answer too large to build first: its length is known
// before its first byte, its bytes come in pieces as the connection takes them. Read on the
// connection's own executor, one piece at a time.
class BodySource {
public:
    virtual ~BodySource() = default;
    virtual std::size_t size() const = 0;
    // The next bytes, at most `capacity` of them, into `out`; how many (0 once all are given).
    virtual std::size_t read(char* out, std::size_t capacity) = 0;
    // Memory it keeps until its last byte is read: counted where answers are bounded.
    virtual std::size_t held_bytes() const = 0;
};

struct Response {
    unsigned status = 200;
    Headers headers;
    std::string body;
    // A body sent from where it lives instead of a copy (an embedded file, a document built
    // once), used when `body` is empty; `shared_owner` keeps it alive while the answer is sent.
    std::string_view shared_body;
    std::shared_ptr<const void> shared_owner;
    // Or else a body made while it is sent (then `body` and `shared_body` are empty).
    std::shared_ptr<BodySource> source;
    // When set on a 101 answer to an upgrade request, the server hands the connection over to it
    // after the middleware stack has seen the response.
    std::function<boost::asio::awaitable<void>(UpgradedStream&)> upgrade;

    static Response empty(unsigned status);
    static Response text(unsigned status, std::string body);          // text/plain; charset=utf-8
    static Response json_text(unsigned status, std::string json_body);  // application/json
    static Response with_body(unsigned status, std::string_view content_type, std::string body);
    static Response with_shared_body(unsigned status, std::string_view content_type, std::string_view bytes,
                                     std::shared_ptr<const void> owner = nullptr);
    static Response with_source(unsigned status, std::string_view content_type, std::shared_ptr<BodySource> source);

    // The bytes to send: `body`, or else the shared one (none when a source makes them).
    std::string_view payload() const { return body.empty() ? shared_body : std::string_view(body); }
    // The body's length, however it is sent.
    std::size_t body_size() const { return source ? source->size() : payload().size(); }
};

// A request handler or the rest of a middleware chain.
class Handler {
public:
    using Fn = std::function<boost::asio::awaitable<Response>(Request&)>;
    Handler() = default;
    template <typename F>
        requires std::is_constructible_v<Fn, F> && (!std::is_same_v<std::decay_t<F>, Handler>)
    Handler(F&& f) : fn_(std::forward<F>(f)) {}  // NOLINT: implicit from any callable

    boost::asio::awaitable<Response> operator()(Request& request) const { return fn_(request); }
    explicit operator bool() const { return static_cast<bool>(fn_); }

private:
    Fn fn_;
};

// Sees the request before the rest of the chain (`next`) and the response after it.
using Middleware = std::function<boost::asio::awaitable<Response>(Request&, const Handler& next)>;

// `inner` wrapped by `middleware`. The returned handler owns both.
Handler wrap(Middleware middleware, Handler inner);

// Layers given outermost first, around `inner`.
Handler stack(std::vector<Middleware> outermost_first, Handler inner);

bool is_visible_ascii(std::string_view value) noexcept;  // HTAB and 0x20..0x7E only

// %XX escapes decoded (a malformed escape is kept as written); "+" as a space for form data.
std::string percent_decode(std::string_view text, bool plus_as_space = false);

}  // namespace velkora::http
