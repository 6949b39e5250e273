#include "interfaces/http/server/h2_session.hpp"

#include "shared/logging/log.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

namespace velkora::http {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

const log::Logger kLog("http");

constexpr std::size_t kWriteChunk = 64 * 1024;
constexpr std::size_t kReadChunk = 16 * 1024;
// Decoded request header list per stream, counted as the protocol counts it (name + value + 32).
constexpr std::uint32_t kMaxHeaderListSize = 16 * 1024;
// Request bodies one connection may hold at once, in body limits; a stream whose body would go
// beyond is refused, so many streams cannot multiply what one HTTP/1.1 connection may hold.
constexpr std::size_t kBufferedBodyLimits = 4;
// HPACK lets a few bytes stand for a long header (a reference into the dynamic table), so what a
// peer makes us decode is bounded per header block and in proportion to what it sent; past either
// the connection ends.
constexpr std::uint64_t kHeaderBlockBudget = 4 * kMaxHeaderListSize;
constexpr std::uint64_t kDecodedSlack = 1024 * 1024;
constexpr std::uint64_t kDecodedPerReceivedByte = 128;
// Streams the peer may reset: a burst, then this many per second (creating and cancelling
// streams costs us work and the peer nothing).
constexpr double kResetBurst = 200;
constexpr double kResetsPerSecond = 20;
// A handler's answer is not known before it runs: each running handler is taken to need the
// largest answer the connection has had, and at least this share of the answer budget.
constexpr std::size_t kLeastAnswerShare = 8;

bool connection_specific(std::string_view name) {
    for (std::string_view n : {"connection", "keep-alive", "proxy-connection", "transfer-encoding", "upgrade"})
        if (iequals(name, n)) return true;
    return false;
}

// Statuses that carry neither a body nor a content-length, as for HTTP/1.1.
bool bodiless(unsigned status) { return status < 200 || status == 204 || status == 304; }

nghttp2_nv make_nv(std::string_view name, std::string_view value) {
    return {reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
            reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
            NGHTTP2_NV_FLAG_NONE};
}

std::string_view as_view(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

struct H2Stream {
    std::int32_t id = 0;
    Request request;
    std::string authority;
    std::string cookies;  // HTTP/2 may split "cookie" into several fields; handlers see one
    std::size_t header_bytes = 0;
    bool bad_request = false;  // answered 400 without the handler
    bool dispatched = false;   // handed to the handler (or answered): later body bytes are dropped
    bool request_complete = false;
    bool closed = false;
    std::size_t buffered = 0;  // body bytes counted against the connection's budget
    // Since when the stream waits on the peer (request to arrive, response to be taken);
    // max while the handler has it.
    Clock::time_point waiting_since = Clock::now();
    std::string response_body;        // an answer of its own ...
    std::string_view response_bytes;  // ... or a shared one (kept alive by response_owner)
    std::shared_ptr<const void> response_owner;
    std::shared_ptr<BodySource> response_source;  // ... or one made while it is sent
    std::size_t sent = 0;
    // Bytes of response_body not sent yet, or what response_source holds until its end, counted
    // against the connection.
    std::size_t held = 0;
    bool counted_for_address = false;  // its handler holds a place of the peer's address
};

bool safe_method(std::string_view method) { return method == "GET" || method == "HEAD" || method == "OPTIONS"; }

}  // namespace

PrefaceMatch match_h2_preface(std::string_view received) noexcept {
    const auto n = std::min(received.size(), kH2ClientPreface.size());
    if (received.substr(0, n) != kH2ClientPreface.substr(0, n)) return PrefaceMatch::no;
    return n == kH2ClientPreface.size() ? PrefaceMatch::full : PrefaceMatch::partial;
}

struct H2Session::Impl : std::enable_shared_from_this<H2Session::Impl> {
    Impl(boost::beast::tcp_stream& s, const Handler& h, const ServerOptions& o, std::optional<PeerAddress> p,
         std::shared_ptr<HandlersPerAddress> a)
        : stream(s),
          handler(h),
          options(o),
          peer(std::move(p)),
          per_address(std::move(a)),
          wake(s.get_executor()),
          deadline(s.get_executor()) {}
    ~Impl() {
        if (session) nghttp2_session_del(session);
    }

    boost::beast::tcp_stream& stream;
    const Handler& handler;
    const ServerOptions& options;
    std::optional<PeerAddress> peer;
    std::shared_ptr<HandlersPerAddress> per_address;
    nghttp2_session* session = nullptr;
    std::map<std::int32_t, std::shared_ptr<H2Stream>> streams;
    std::vector<std::shared_ptr<H2Stream>> ready;  // requests to hand to the handler after this read
    std::deque<std::shared_ptr<H2Stream>> waiting;  // complete requests whose handlers wait for room
    std::size_t largest_answer = 0;                 // of the answers of their own made so far
    std::size_t buffered_bodies = 0;
    std::size_t held_responses = 0;  // unsent bytes of answers of their own (see H2Stream::held)
    bool took_answers = false;       // some of the held answers' bytes went out
    std::uint64_t received_bytes = 0;
    std::uint64_t decoded_bytes = 0;  // header bytes decoded, counted as for the header list size
    std::uint64_t block_decoded = 0;  // in the header block being received
    double reset_tokens = kResetBurst;
    Clock::time_point reset_refill = Clock::now();
    bool calmed = false;  // ended with ENHANCE_YOUR_CALM: nothing more is read or started
    std::size_t tasks = 0;     // reader, watchdog and handlers still running
    std::size_t handlers = 0;  // handlers running, also for streams the peer has reset since
    bool stop_requested = false;
    bool goaway_sent = false;
    bool finished = false;  // no more I/O
    bool broken = false;    // socket or session failed: end without writing more
    bool any_stream = false;
    Clock::time_point first_request_by;
    Clock::time_point idle_since = Clock::now();
    asio::steady_timer wake;  // the writer waits here for frames to send, the end for its tasks
    asio::steady_timer deadline;

    bool init();
    asio::awaitable<void> run(std::string received);
    asio::awaitable<void> write_loop();
    static asio::awaitable<void> read_loop(std::shared_ptr<Impl> self);
    static asio::awaitable<void> watchdog(std::shared_ptr<Impl> self);
    static asio::awaitable<void> serve_stream(std::shared_ptr<Impl> self, std::shared_ptr<H2Stream> s);

    bool feed(const std::uint8_t* data, std::size_t size);
    void dispatch_ready();
    void start_waiting();
    void refuse(H2Stream& s) {
        release(s);
        nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, s.id, NGHTTP2_REFUSED_STREAM);
    }
    std::size_t answer_estimate() const {
        return std::max(largest_answer, options.h2_response_buffer_bytes / kLeastAnswerShare);
    }
    // Whether the peer takes the answers it is given: it grants streams a window, or has let
    // some go out. One that stops taking them midway is let go by the watchdog.
    bool answers_taken() const {
        return took_answers || nghttp2_session_get_remote_settings(session, NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE) > 0;
    }
    void go_away();
    void fail() {
        broken = true;
        boost::system::error_code ec;
        stream.socket().close(ec);
        signal();
    }
    void signal() {
        wake.cancel();
        deadline.cancel();
    }

    H2Stream* find(std::int32_t id) {
        auto it = streams.find(id);
        return it == streams.end() ? nullptr : it->second.get();
    }
    std::shared_ptr<H2Stream> find_shared(std::int32_t id) {
        auto it = streams.find(id);
        return it == streams.end() ? nullptr : it->second;
    }
    void release(H2Stream& s) {
        buffered_bodies -= s.buffered;
        s.buffered = 0;
    }
    void release_response(H2Stream& s, std::size_t n) {
        n = std::min(n, s.held);
        s.held -= n;
        held_responses -= n;
    }
    void calm_down(std::string_view why);
    bool reset_allowed();
    void queue(H2Stream& s) {
        if (s.dispatched) return;
        s.dispatched = true;
        s.waiting_since = Clock::time_point::max();
        ready.push_back(find_shared(s.id));
    }
    void headers_done(H2Stream& s);
    void respond(H2Stream& s, Response response);

    // When the watchdog acts next, and whether that is for an idle connection (GOAWAY) or a
    // stalled peer (close).
    std::pair<Clock::time_point, bool> next_deadline() const;

    // nghttp2 callbacks
    static int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user);
    static int on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t namelen,
                         const std::uint8_t* value, std::size_t valuelen, std::uint8_t flags, void* user);
    static int on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user);
    static int on_data_chunk_recv(nghttp2_session*, std::uint8_t flags, std::int32_t stream_id,
                                  const std::uint8_t* data, std::size_t len, void* user);
    static int on_stream_close(nghttp2_session*, std::int32_t stream_id, std::uint32_t error_code, void* user);
    static int on_frame_send(nghttp2_session*, const nghttp2_frame* frame, void* user);
    static ssize_t read_body(nghttp2_session*, std::int32_t stream_id, std::uint8_t* buf, std::size_t length,
                             std::uint32_t* data_flags, nghttp2_data_source* source, void* user);
};

bool H2Session::Impl::init() {
    nghttp2_session_callbacks* callbacks = nullptr;
    if (nghttp2_session_callbacks_new(&callbacks) != 0) return false;
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, on_begin_headers);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, on_header);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, on_frame_recv);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, on_data_chunk_recv);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, on_stream_close);
    nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, on_frame_send);
    const int rv = nghttp2_session_server_new(&session, callbacks, this);
    nghttp2_session_callbacks_del(callbacks);
    if (rv != 0) return false;
    const std::array<nghttp2_settings_entry, 2> settings{{
        {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, options.h2_max_concurrent_streams},
        {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, kMaxHeaderListSize},
    }};
    return nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, settings.data(), settings.size()) == 0;
}

asio::awaitable<void> H2Session::Impl::run(std::string received) {
    if (!init()) {
        kLog.error("HTTP/2 session could not be created");
        broken = true;
    } else {
        if (stop_requested) go_away();
        if (!feed(reinterpret_cast<const std::uint8_t*>(received.data()), received.size())) broken = true;
        received = {};
        const auto ex = stream.get_executor();
        tasks += 2;
        asio::co_spawn(ex, read_loop(shared_from_this()), asio::detached);
        asio::co_spawn(ex, watchdog(shared_from_this()), asio::detached);
        co_await write_loop();
    }
    finished = true;
    boost::system::error_code ec;
    stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    stream.socket().close(ec);
    signal();
    while (tasks > 0) {
        wake.expires_at(Clock::time_point::max());
        co_await wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
}

asio::awaitable<void> H2Session::Impl::write_loop() {
    std::string out;
    boost::system::error_code ec;
    while (!broken) {
        out.clear();
        while (out.size() < kWriteChunk) {
            const std::uint8_t* data = nullptr;
            const auto n = nghttp2_session_mem_send(session, &data);
            if (n < 0) {
                kLog.debug("HTTP/2 session failed: {}", nghttp2_strerror(static_cast<int>(n)));
                broken = true;
                break;
            }
            if (n == 0) break;
            out.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
        }
        if (broken) break;
        if (!out.empty()) {
            stream.expires_after(options.read_timeout);  // a peer that takes nothing is dropped
            co_await asio::async_write(stream, asio::buffer(out), asio::redirect_error(asio::use_awaitable, ec));
            if (ec) break;
            start_waiting();  // what went out makes room
            continue;
        }
        if (!nghttp2_session_want_read(session) && !nghttp2_session_want_write(session)) break;
        wake.expires_at(Clock::time_point::max());
        co_await wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
}

asio::awaitable<void> H2Session::Impl::read_loop(std::shared_ptr<Impl> self) {
    std::array<std::uint8_t, kReadChunk> buffer{};
    boost::system::error_code ec;
    while (!self->finished && !self->broken && nghttp2_session_want_read(self->session)) {
        const auto n = co_await self->stream.socket().async_read_some(asio::buffer(buffer),
                                                                      asio::redirect_error(asio::use_awaitable, ec));
        if (self->finished) break;
        if (ec || !self->feed(buffer.data(), n)) {
            self->fail();  // the peer is gone or broke the protocol beyond a GOAWAY
            break;
        }
    }
    --self->tasks;
    self->wake.cancel();
}

asio::awaitable<void> H2Session::Impl::watchdog(std::shared_ptr<Impl> self) {
    boost::system::error_code ec;
    while (!self->finished) {
        self->deadline.expires_at(self->next_deadline().first);
        co_await self->deadline.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (self->finished) break;
        const auto [when, idle] = self->next_deadline();
        if (Clock::now() < when) continue;  // re-armed: the state changed
        if (idle) {
            self->go_away();
        } else {
            kLog.debug("HTTP/2 peer stalled; closing the connection");
            self->fail();
        }
    }
    --self->tasks;
    self->wake.cancel();
}

std::pair<Clock::time_point, bool> H2Session::Impl::next_deadline() const {
    if (streams.empty()) {
        if (goaway_sent) return {Clock::time_point::max(), true};
        return {any_stream ? idle_since + options.idle_timeout : first_request_by, true};
    }
    auto oldest = Clock::time_point::max();
    for (const auto& [id, s] : streams) oldest = std::min(oldest, s->waiting_since);
    if (oldest == Clock::time_point::max()) return {oldest, false};
    return {oldest + options.read_timeout, false};
}

bool H2Session::Impl::feed(const std::uint8_t* data, std::size_t size) {
    if (calmed) return true;  // the GOAWAY is on its way; the rest is not looked at
    received_bytes += size;
    const auto rv = nghttp2_session_mem_recv(session, data, size);
    if (rv < 0) {
        kLog.debug("HTTP/2 session failed: {}", nghttp2_strerror(static_cast<int>(rv)));
        return false;
    }
    dispatch_ready();
    signal();
    return true;
}

void H2Session::Impl::dispatch_ready() {
    for (auto& s : std::exchange(ready, {}))
        if (s) waiting.push_back(std::move(s));
    start_waiting();
}

// Handlers start in the order their requests completed, each only while the answers held and
// those of the running handlers leave room in the answer budget; the work is refused before it
// is done, never after.
void H2Session::Impl::start_waiting() {
    const std::size_t budget = options.h2_response_buffer_bytes;
    while (!waiting.empty() && !finished) {
        auto s = waiting.front();
        if (s->closed || calmed) {  // reset before its handler could start, or the connection ends
            waiting.pop_front();
            release(*s);
            continue;
        }
        // A peer that resets streams whose handlers still run could start work without end.
        if (handlers >= options.h2_max_concurrent_streams) {
            waiting.pop_front();
            refuse(*s);
            continue;
        }
        const std::size_t estimate = answer_estimate();
        // Running handlers take the room: the next one waits for them (a lone one always runs).
        if (handlers > 0 && held_responses + (handlers + 1) * estimate > budget) break;
        // A peer that takes its answers gets them in turn. One that does not read them gets no
        // more work done until it does: a request that changes nothing is refused (the peer may
        // retry it), another waits for the room.
        const bool no_room = held_responses > 0 && held_responses + estimate > budget;
        if (no_room && (answers_taken() || (held_responses < budget && !safe_method(s->request.method)))) break;
        waiting.pop_front();
        if (no_room || held_responses >= budget) {
            refuse(*s);
            continue;
        }
        // One address may have only so much work running, however many connections it opens.
        if (per_address && peer) {
            if (!per_address->try_enter(peer->ip)) {
                refuse(*s);
                continue;
            }
            s->counted_for_address = true;
        }
        ++tasks;
        ++handlers;
        asio::co_spawn(stream.get_executor(), serve_stream(shared_from_this(), std::move(s)), asio::detached);
    }
}

void H2Session::Impl::calm_down(std::string_view why) {
    if (calmed) return;
    calmed = true;
    kLog.warn("HTTP/2 peer {} {}; ending the connection", peer ? peer->ip : std::string("?"), why);
    nghttp2_session_terminate_session(session, NGHTTP2_ENHANCE_YOUR_CALM);
    signal();
}

bool H2Session::Impl::reset_allowed() {
    const auto now = Clock::now();
    const std::chrono::duration<double> elapsed = now - reset_refill;
    reset_refill = now;
    reset_tokens = std::min(kResetBurst, reset_tokens + elapsed.count() * kResetsPerSecond);
    if (reset_tokens < 1) return false;
    reset_tokens -= 1;
    return true;
}

void H2Session::Impl::go_away() {
    stop_requested = true;
    if (!session || goaway_sent || finished) return;
    goaway_sent = true;
    nghttp2_submit_goaway(session, NGHTTP2_FLAG_NONE, nghttp2_session_get_last_proc_stream_id(session),
                          NGHTTP2_NO_ERROR, nullptr, 0);
    signal();
}

asio::awaitable<void> H2Session::Impl::serve_stream(std::shared_ptr<Impl> self, std::shared_ptr<H2Stream> s) {
    Response response;
    try {
        response = co_await self->handler(s->request);
    } catch (const std::exception& e) {
        kLog.error("request handler failed: {}", e.what());
        response = Response::empty(500);
    }
    --self->tasks;
    --self->handlers;
    if (std::exchange(s->counted_for_address, false)) self->per_address->leave(self->peer->ip);
    self->release(*s);
    if (response.status == 101) response = Response::empty(500);  // nothing to upgrade on HTTP/2
    if (!s->closed && !self->finished) {
        try {
            self->respond(*s, std::move(response));
        } catch (const std::exception& e) {
            kLog.error("HTTP/2 response failed: {}", e.what());
            nghttp2_submit_rst_stream(self->session, NGHTTP2_FLAG_NONE, s->id, NGHTTP2_INTERNAL_ERROR);
        }
    }
    self->start_waiting();
    self->signal();
}

void H2Session::Impl::respond(H2Stream& s, Response response) {
    const std::string status = std::to_string(response.status);
    const bool has_body = !bodiless(response.status);
    const auto payload = response.payload();
    const std::string length = std::to_string(response.body_size());
    std::vector<nghttp2_nv> nva;
    nva.reserve(response.headers.entries().size() + 2);
    nva.push_back(make_nv(":status", status));
    for (const auto& [name, value] : response.headers) {
        if (connection_specific(name) || iequals(name, "content-length")) continue;
        nva.push_back(make_nv(name, value));  // nghttp2 copies and lower-cases names
    }
    if (has_body) nva.push_back(make_nv("content-length", length));

    s.waiting_since = Clock::now();
    nghttp2_data_provider provider{};
    const bool send_body = has_body && response.body_size() > 0 && s.request.method != "HEAD";
    const std::size_t own = !send_body ? 0 : response.source ? response.source->held_bytes() : response.body.size();
    largest_answer = std::max(largest_answer, own);
    // An answer of its own that would take what the peer left unread past the bound is not
    // kept; a request that changed nothing may be retried. A lone answer always goes out.
    if (own > 0 && held_responses > 0 && held_responses + own > options.h2_response_buffer_bytes &&
        safe_method(s.request.method) && !answers_taken()) {
        nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, s.id, NGHTTP2_REFUSED_STREAM);
        return;
    }
    if (send_body) {
        if (response.source) {
            s.response_source = std::move(response.source);
        } else if (own > 0) {
            s.response_body = std::move(response.body);
            s.response_bytes = s.response_body;
        } else {
            s.response_bytes = payload;
            s.response_owner = std::move(response.shared_owner);
        }
        s.held = own;
        held_responses += own;
        provider.source.ptr = &s;
        provider.read_callback = read_body;
    }
    const int rv = nghttp2_submit_response(session, s.id, nva.data(), nva.size(), send_body ? &provider : nullptr);
    if (rv != 0) kLog.debug("HTTP/2 response not submitted: {}", nghttp2_strerror(rv));
}

void H2Session::Impl::headers_done(H2Stream& s) {
    auto& request = s.request;
    if (!s.authority.empty() && !request.headers.contains("host")) request.headers.add("host", s.authority);
    if (!s.cookies.empty()) request.headers.add("cookie", s.cookies);
    request.peer = peer;
    if (request.method.empty() || request.target.empty()) s.bad_request = true;  // CONNECT has no path
    if (s.bad_request) {
        s.dispatched = true;
        respond(s, Response::empty(400));
        return;
    }
    if (s.request_complete) {
        queue(s);
        return;
    }
    // A declared length beyond the limit is judged now, as for HTTP/1.1; the body is dropped.
    if (auto declared = request.headers.get("content-length")) {
        std::uint64_t n = 0;
        auto [end, ec] = std::from_chars(declared->data(), declared->data() + declared->size(), n);
        if (ec == std::errc() && n > options.body_limit) {
            request.body_limit_exceeded = true;
            queue(s);
        }
    }
}

int H2Session::Impl::on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    auto* self = static_cast<Impl*>(user);
    self->block_decoded = 0;
    if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
    auto s = std::make_shared<H2Stream>();
    s->id = frame->hd.stream_id;
    self->streams[s->id] = std::move(s);
    self->any_stream = true;
    return 0;
}

int H2Session::Impl::on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name,
                               std::size_t namelen, const std::uint8_t* value, std::size_t valuelen, std::uint8_t,
                               void* user) {
    auto* self = static_cast<Impl*>(user);
    // Counted for every block, trailers too: decoding is the cost, whatever the fields are for.
    const std::uint64_t cost = namelen + valuelen + 32;
    self->decoded_bytes += cost;
    self->block_decoded += cost;
    if (self->block_decoded > kHeaderBlockBudget ||
        self->decoded_bytes > kDecodedSlack + kDecodedPerReceivedByte * self->received_bytes) {
        self->calm_down("sent header blocks that decode far beyond their size");
        return NGHTTP2_ERR_PAUSE;  // the rest of the input is not decoded
    }
    if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;  // trailers
    auto* s = self->find(frame->hd.stream_id);
    if (!s || s->bad_request) return 0;
    s->header_bytes += namelen + valuelen + 32;
    if (s->header_bytes > kMaxHeaderListSize) {
        s->bad_request = true;
        s->request.headers = {};
        return 0;
    }
    const auto n = as_view(name, namelen);
    const auto v = as_view(value, valuelen);
    if (n == ":method") {
        s->request.method = v;
    } else if (n == ":path") {
        s->request.target = v;
    } else if (n == ":authority") {
        s->authority = v;
    } else if (n.starts_with(':')) {
        // ":scheme" (validated by nghttp2) tells nothing a handler uses
    } else if (n == "cookie") {
        if (!s->cookies.empty()) s->cookies += "; ";
        s->cookies += v;
    } else {
        s->request.headers.add(n, v);
    }
    return 0;
}

int H2Session::Impl::on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (frame->hd.type == NGHTTP2_RST_STREAM && !self->reset_allowed()) {
        self->calm_down("reset streams too fast");
        return 0;
    }
    if (frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) return 0;
    auto* s = self->find(frame->hd.stream_id);
    if (!s) return 0;
    const bool end = (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0;
    if (end) s->request_complete = true;
    if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
        self->headers_done(*s);
    } else if (end && !s->bad_request) {
        self->queue(*s);
    }
    return 0;
}

int H2Session::Impl::on_data_chunk_recv(nghttp2_session* session, std::uint8_t, std::int32_t stream_id,
                                        const std::uint8_t* data, std::size_t len, void* user) {
    auto* self = static_cast<Impl*>(user);
    auto* s = self->find(stream_id);
    if (!s || s->dispatched) return 0;
    auto& body = s->request.body;
    if (body.size() + len > self->options.body_limit) {
        self->release(*s);
        body = {};
        s->request.body_limit_exceeded = true;
        self->queue(*s);
        return 0;
    }
    if (self->buffered_bodies + len > kBufferedBodyLimits * self->options.body_limit) {
        s->dispatched = true;  // never seen by the handler: the client may retry it
        self->release(*s);
        body = {};
        nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, stream_id, NGHTTP2_REFUSED_STREAM);
        return 0;
    }
    body.append(reinterpret_cast<const char*>(data), len);
    s->buffered += len;
    self->buffered_bodies += len;
    return 0;
}

int H2Session::Impl::on_stream_close(nghttp2_session*, std::int32_t stream_id, std::uint32_t, void* user) {
    auto* self = static_cast<Impl*>(user);
    auto it = self->streams.find(stream_id);
    if (it == self->streams.end()) return 0;
    auto& s = *it->second;
    s.closed = true;
    if (s.waiting_since != Clock::time_point::max()) self->release(s);  // not with a handler now
    self->release_response(s, s.held);
    // The answer goes with the stream (a handler still running holds the stream, not the bytes).
    s.response_body = {};
    s.response_bytes = {};
    s.response_owner.reset();
    s.response_source.reset();
    self->streams.erase(it);
    if (self->streams.empty()) self->idle_since = Clock::now();
    return 0;
}

int H2Session::Impl::on_frame_send(nghttp2_session* session, const nghttp2_frame* frame, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) return 0;
    if ((frame->hd.flags & NGHTTP2_FLAG_END_STREAM) == 0) return 0;
    // Answered before the request ended (a body over the limit): the rest is not wanted.
    if (auto* s = self->find(frame->hd.stream_id); s && !s->request_complete)
        nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, s->id, NGHTTP2_NO_ERROR);
    return 0;
}

ssize_t H2Session::Impl::read_body(nghttp2_session*, std::int32_t, std::uint8_t* buf, std::size_t length,
                                   std::uint32_t* data_flags, nghttp2_data_source* source, void* user) {
    auto* s = static_cast<H2Stream*>(source->ptr);
    auto* self = static_cast<Impl*>(user);
    if (s->response_source) {
        const auto n = s->response_source->read(reinterpret_cast<char*>(buf), length);
        s->sent += n;
        self->took_answers = true;
        if (n == 0 || s->sent >= s->response_source->size()) {
            *data_flags |= NGHTTP2_DATA_FLAG_EOF;
            self->release_response(*s, s->held);  // what it held goes now
            s->response_source.reset();
        }
        return static_cast<ssize_t>(n);
    }
    const auto n = std::min(length, s->response_bytes.size() - s->sent);
    std::memcpy(buf, s->response_bytes.data() + s->sent, n);
    s->sent += n;
    if (s->held > 0) self->took_answers = true;
    self->release_response(*s, n);
    if (s->sent == s->response_bytes.size()) *data_flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
}

bool HandlersPerAddress::try_enter(const std::string& address) {
    std::lock_guard lock(mutex_);
    auto& running = running_[address];
    if (running >= limit_) {
        if (running == 0) running_.erase(address);
        return false;
    }
    ++running;
    return true;
}

void HandlersPerAddress::leave(const std::string& address) {
    std::lock_guard lock(mutex_);
    auto it = running_.find(address);
    if (it == running_.end()) return;
    if (--it->second == 0) running_.erase(it);
}

H2Session::H2Session(boost::beast::tcp_stream& stream, const Handler& handler, const ServerOptions& options,
                     std::optional<PeerAddress> peer, std::shared_ptr<HandlersPerAddress> per_address)
    : impl_(std::make_shared<Impl>(stream, handler, options, std::move(peer), std::move(per_address))) {}

H2Session::~H2Session() = default;

asio::awaitable<void> H2Session::run(std::string received, std::chrono::steady_clock::time_point first_request_by) {
    auto impl = impl_;
    impl->first_request_by = first_request_by;
    co_await impl->run(std::move(received));
}

void H2Session::stop() { impl_->go_away(); }

}  // namespace velkora::http
