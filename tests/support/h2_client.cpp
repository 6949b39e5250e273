/*
 * Drives an HTTP/2 connection over a plain loopback socket, with nghttp2 doing the framing and
 * this code moving the bytes. Submitting puts a Pending entry in a map keyed by stream id; flush
 * writes what the session has queued, and read_once feeds received bytes back in, which runs the
 * callbacks that fill those entries. The waiting methods alternate the two until the streams they
 * were given are far enough along. Nothing runs in the background, so responses, GOAWAY and
 * SETTINGS are noticed only while a caller is waiting.
 */
#include "support/h2_client.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <nghttp2/nghttp2.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <stdexcept>

namespace velkora::test {

namespace asio = boost::asio;

namespace {

// The pair only borrows the strings' memory. They must stay alive until nghttp2_submit_request
// returns, which copies them because no NO_COPY flag is set; that is why submit keeps the
// pseudo-header names in named variables.
nghttp2_nv make_nv(const std::string& name, const std::string& value) {
    return {reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
            reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
            NGHTTP2_NV_FLAG_NONE};
}

// One stream's upload and download state. It lives on the heap because nghttp2 keeps its address
// as the body source from before the stream id is known.
struct Pending {
    H2Response response;
    std::string body;
    std::size_t sent = 0;
    bool closed = false;
};

}  // namespace

// Makes responses comparable whatever the case and order of their headers. Entries of skip must be
// lower case, since names are lowered before the lookup: "Date" is dropped by "date" but not by
// "Date".
HeaderList comparable_headers(const HttpResponse& response, const std::vector<std::string>& skip) {
    HeaderList out;
    for (const auto& [name, value] : response.headers) {
        std::string lower = name;
        std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // These describe a single HTTP/1.1 connection and are not allowed in HTTP/2, so they would
        // differ between the protocols for equal answers.
        static const std::vector<std::string> hop{"connection", "keep-alive", "proxy-connection", "transfer-encoding",
                                                  "upgrade"};
        if (std::ranges::find(hop, lower) != hop.end() || std::ranges::find(skip, lower) != skip.end()) continue;
        out.emplace_back(std::move(lower), value);
    }
    std::ranges::sort(out);
    return out;
}

struct H2Client::Impl {
    asio::io_context io;
    asio::ip::tcp::socket socket{io};
    std::chrono::milliseconds timeout;
    nghttp2_session* session = nullptr;
    std::map<std::int32_t, std::unique_ptr<Pending>> pending;  // streams not yet waited for
    bool eof = false;
    bool goaway = false;
    std::uint32_t goaway_code = 0;
    // Stays -1 until a GOAWAY arrives, as 0 is a valid last stream id.
    std::int32_t goaway_last = -1;
    // Stays 0 until a SETTINGS frame from the server names a limit.
    std::uint32_t max_streams = 0;

    ~Impl() {
        if (session) nghttp2_session_del(session);
    }

    // Drains the session's output. It also has to run after reads, because nghttp2 queues SETTINGS
    // acknowledgements and window updates of its own while receiving.
    void flush() {
        for (;;) {
            const std::uint8_t* data = nullptr;
            // The returned bytes stay valid only until the next call, so each chunk is written
            // completely before asking for more.
            const auto n = nghttp2_session_mem_send(session, &data);
            if (n < 0) throw std::runtime_error(std::string("h2 send: ") + nghttp2_strerror(static_cast<int>(n)));
            if (n == 0) return;
            boost::system::error_code ec;
            asio::write(socket, asio::buffer(data, static_cast<std::size_t>(n)), ec);
            if (ec) throw std::runtime_error("h2 write: " + ec.message());
        }
    }

    // One read within the timeout; false when the server closed the connection.
    bool read_once() {
        pollfd fd{socket.native_handle(), POLLIN, 0};
        // The timeout covers one read, not a whole wait: a server that keeps sending something can
        // hold a waiting method longer than this.
        const int ready = ::poll(&fd, 1, static_cast<int>(timeout.count()));
        if (ready == 0) throw std::runtime_error("h2 read: timed out");
        std::array<std::uint8_t, 16384> buffer{};
        boost::system::error_code ec;
        const auto n = socket.read_some(asio::buffer(buffer), ec);
        // Any read error counts as the end of the connection, a reset as well as an orderly close.
        if (ec) {
            eof = true;
            return false;
        }
        // The callbacks below run inside this call, so the pending entries are up to date when
        // read_once returns.
        const auto rv = nghttp2_session_mem_recv(session, buffer.data(), n);
        if (rv < 0) throw std::runtime_error(std::string("h2 recv: ") + nghttp2_strerror(static_cast<int>(rv)));
        return true;
    }

    static int on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t namelen,
                         const std::uint8_t* value, std::size_t valuelen, std::uint8_t, void* user) {
        auto* self = static_cast<Impl*>(user);
        auto it = self->pending.find(frame->hd.stream_id);
        // Streams already handed out by wait_for have no entry, and what still arrives for them is
        // ignored.
        if (it == self->pending.end()) return 0;
        std::string n(reinterpret_cast<const char*>(name), namelen);
        std::string v(reinterpret_cast<const char*>(value), valuelen);
        if (n == ":status") {
            it->second->response.status = static_cast<unsigned>(std::stoul(v));
        } else {
            it->second->response.headers.emplace_back(std::move(n), std::move(v));
        }
        return 0;
    }
    static int on_data(nghttp2_session*, std::uint8_t, std::int32_t stream_id, const std::uint8_t* data,
                       std::size_t len, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (auto it = self->pending.find(stream_id); it != self->pending.end())
            it->second->response.body.append(reinterpret_cast<const char*>(data), len);
        return 0;
    }
    static int on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (frame->hd.type == NGHTTP2_GOAWAY) {
            self->goaway = true;
            self->goaway_code = frame->goaway.error_code;
            self->goaway_last = frame->goaway.last_stream_id;
        } else if (frame->hd.type == NGHTTP2_SETTINGS && (frame->hd.flags & NGHTTP2_FLAG_ACK) == 0) {
            for (std::size_t i = 0; i < frame->settings.niv; ++i)
                if (frame->settings.iv[i].settings_id == NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS)
                    self->max_streams = frame->settings.iv[i].value;
        }
        // The end flag sits on HEADERS when there is no body and otherwise on the last DATA frame.
        // A stream that is reset midway gets closed without complete.
        if ((frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
            (frame->hd.flags & NGHTTP2_FLAG_END_STREAM)) {
            if (auto it = self->pending.find(frame->hd.stream_id); it != self->pending.end())
                it->second->response.complete = true;
        }
        return 0;
    }
    // Runs for normal ends and resets alike; a normal end carries code 0.
    static int on_close(nghttp2_session*, std::int32_t stream_id, std::uint32_t error_code, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (auto it = self->pending.find(stream_id); it != self->pending.end()) {
            it->second->closed = true;
            it->second->response.reset_code = error_code;
        }
        return 0;
    }
    // Hands out the next slice of the body. With 40000 bytes and room for 16384 per call it
    // returns 16384, 16384 and 7232, setting EOF with the last slice so that nghttp2 ends the
    // stream.
    static ssize_t read_body(nghttp2_session*, std::int32_t, std::uint8_t* buf, std::size_t length,
                             std::uint32_t* flags, nghttp2_data_source* source, void*) {
        auto* p = static_cast<Pending*>(source->ptr);
        const auto n = std::min(length, p->body.size() - p->sent);
        std::memcpy(buf, p->body.data() + p->sent, n);
        p->sent += n;
        if (p->sent == p->body.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
        return static_cast<ssize_t>(n);
    }
};

// Connects and sends the client preface and SETTINGS, but does not wait for the server's SETTINGS.
// initial_window limits how much body the server may send on a stream before it needs a window
// update.
H2Client::H2Client(std::uint16_t port, std::chrono::milliseconds timeout, std::uint32_t initial_window)
    : impl_(std::make_unique<Impl>()) {
    impl_->timeout = timeout;
    boost::system::error_code ec;
    impl_->socket.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
    if (ec) throw std::runtime_error("h2 connect: " + ec.message());
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, Impl::on_header);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, Impl::on_data);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, Impl::on_frame_recv);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, Impl::on_close);
    nghttp2_session_client_new(&impl_->session, callbacks, impl_.get());
    // The session holds its own copy of the callbacks.
    nghttp2_session_callbacks_del(callbacks);
    const nghttp2_settings_entry window{NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, initial_window};
    nghttp2_submit_settings(impl_->session, NGHTTP2_FLAG_NONE, &window, 1);
    impl_->flush();
}

H2Client::~H2Client() = default;

// Queues every request before the single flush, so they go out together. The ids come back in
// request order, and bodies are copied, so the requests need not outlive the call.
std::vector<std::int32_t> H2Client::submit(const std::vector<H2Request>& requests) {
    auto& impl = *impl_;
    const std::string scheme = "http";
    const std::string authority = "127.0.0.1:" + std::to_string(impl.socket.remote_endpoint().port());
    const std::string k_method = ":method", k_scheme = ":scheme", k_authority = ":authority", k_path = ":path";
    std::vector<std::int32_t> ids;
    for (const auto& request : requests) {
        auto p = std::make_unique<Pending>();
        p->body = request.body;
        std::vector<nghttp2_nv> nva{make_nv(k_method, request.method), make_nv(k_scheme, scheme),
                                    make_nv(k_authority, authority), make_nv(k_path, request.target)};
        for (const auto& [name, value] : request.headers) nva.push_back(make_nv(name, value));
        nghttp2_data_provider provider{};
        provider.source.ptr = p.get();
        provider.read_callback = Impl::read_body;
        // Without a provider the HEADERS frame itself ends the stream, so an empty body sends no
        // DATA.
        const auto id = nghttp2_submit_request(impl.session, nullptr, nva.data(), nva.size(),
                                               request.body.empty() ? nullptr : &provider, nullptr);
        if (id < 0) throw std::runtime_error(std::string("h2 submit: ") + nghttp2_strerror(id));
        // The map must own the entry before the flush, which reads the body through the raw
        // pointer given to the provider.
        impl.pending[id] = std::move(p);
        ids.push_back(id);
    }
    impl.flush();
    return ids;
}

// The entries stay in the map. Sending the RST_STREAM closes the stream and triggers on_close, so
// a later wait_for can return the partial response with its reset code.
void H2Client::reset(const std::vector<std::int32_t>& ids) {
    for (auto id : ids) nghttp2_submit_rst_stream(impl_->session, NGHTTP2_FLAG_NONE, id, NGHTTP2_CANCEL);
    impl_->flush();
}

// Returns responses in the order of ids and removes their entries. An id that is unknown, already
// collected or repeated yields a default H2Response instead of an error. Other streams keep
// filling up meanwhile and can be waited for later.
std::vector<H2Response> H2Client::wait_for(const std::vector<std::int32_t>& ids) {
    auto& impl = *impl_;
    auto all_closed = [&] {
        // contains comes first because operator[] would insert a null entry for an unknown id.
        return std::ranges::all_of(ids, [&](auto id) { return !impl.pending.contains(id) || impl.pending[id]->closed; });
    };
    while (!all_closed() && impl.read_once()) impl.flush();
    // Reached unfinished only when the server closed the connection; a timeout has already thrown
    // from read_once.
    if (!all_closed()) throw std::runtime_error("h2: connection closed before every answer");
    std::vector<H2Response> out;
    for (auto id : ids) {
        auto node = impl.pending.extract(id);
        out.push_back(node.empty() ? H2Response{} : std::move(node.mapped()->response));
    }
    return out;
}

// Waits for the status only and returns copies, leaving the entries for a later wait_for. The body
// in a copy holds whatever had arrived by then.
std::vector<H2Response> H2Client::wait_for_heads(const std::vector<std::int32_t>& ids) {
    auto& impl = *impl_;
    auto all_heads = [&] {
        return std::ranges::all_of(ids, [&](auto id) {
            auto it = impl.pending.find(id);
            // A closed stream counts too, since one reset before its head will never get a status.
            return it == impl.pending.end() || it->second->closed || it->second->response.status != 0;
        });
    };
    while (!all_heads() && impl.read_once()) impl.flush();
    if (!all_heads()) throw std::runtime_error("h2: connection closed before every response head");
    std::vector<H2Response> out;
    for (auto id : ids) out.push_back(impl.pending.contains(id) ? impl.pending[id]->response : H2Response{});
    return out;
}

std::vector<H2Response> H2Client::exchange(const std::vector<H2Request>& requests) { return wait_for(submit(requests)); }

// Keeps reading and replying until the connection ends. A timeout, protocol error or failed write
// gives false.
bool H2Client::wait_closed() {
    try {
        while (impl_->read_once()) impl_->flush();
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool H2Client::goaway_received() const { return impl_->goaway; }
std::uint32_t H2Client::goaway_error() const { return impl_->goaway_code; }
std::int32_t H2Client::goaway_last_stream() const { return impl_->goaway_last; }
std::uint32_t H2Client::server_max_concurrent_streams() const { return impl_->max_streams; }

H2Response H2Client::request(std::string_view method, std::string_view target, std::string body,
                             const HeaderList& headers) {
    // exchange returns one response per request, so front always has an element.
    return exchange({H2Request{std::string(method), std::string(target), std::move(body), headers}}).front();
}

}  // namespace velkora::test
