// Many HTTP/2 streams of one GET on each of several cleartext connections (prior knowledge), every
// connection on its own thread and read as fast as it comes; bodies are hashed, not kept. Prints
// how many streams were answered in full, refused or failed, and whether every full answer had
// the same bytes.
//   h2_load --port P [--connections 1] [--streams 100] [--target PATH] [--header "name: value"]...
#include <nghttp2/nghttp2.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
    std::uint16_t port = 0;
    int connections = 1;
    int streams = 100;
    std::string target = "/api/v1/transactions?limit=20000";
    std::vector<std::pair<std::string, std::string>> headers;
};

// What one response has brought so far. The entry is made when its request is submitted, filled by
// the callbacks and judged when the stream closes.
struct Stream {
    unsigned status = 0;
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a of the body
    std::size_t bytes = 0;
    bool ended = false;
};

// Shared by all connection threads, which lock the mutex for each change; main reads it without
// the lock after joining them.
struct Totals {
    std::mutex mutex;
    int complete = 0;
    int refused = 0;
    int failed = 0;
    // Hash and length of each full answer. Equal bodies fall together, so one entry means that all
    // full answers matched.
    std::set<std::pair<std::uint64_t, std::size_t>> bodies;
};

// One thread runs each connection, and nghttp2 calls the callbacks from inside the send and
// receive calls on that thread. Session, streams and open therefore need no lock; the totals do.
struct Connection {
    int fd = -1;
    nghttp2_session* session = nullptr;
    std::map<std::int32_t, Stream> streams;
    // Streams submitted and not yet closed; the read loop ends when it reaches zero.
    int open = 0;
    Totals* totals = nullptr;

    static int on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t namelen,
                         const std::uint8_t* value, std::size_t valuelen, std::uint8_t, void* user) {
        auto* self = static_cast<Connection*>(user);
        // A later status replaces an earlier one, so an interim 103 followed by 200 leaves 200.
        if (std::string_view(reinterpret_cast<const char*>(name), namelen) == ":status")
            self->streams[frame->hd.stream_id].status =
                static_cast<unsigned>(std::stoul(std::string(reinterpret_cast<const char*>(value), valuelen)));
        return 0;
    }
    static int on_data(nghttp2_session*, std::uint8_t, std::int32_t id, const std::uint8_t* data, std::size_t len,
                       void* user) {
        auto& s = static_cast<Connection*>(user)->streams[id];
        // The hash carries over from chunk to chunk, so the way a body is split into DATA frames
        // does not change it. The 64-bit product is meant to wrap.
        for (std::size_t i = 0; i < len; ++i) s.hash = (s.hash ^ data[i]) * 1099511628211ull;
        s.bytes += len;
        return 0;
    }
    static int on_frame(nghttp2_session*, const nghttp2_frame* frame, void* user) {
        auto* self = static_cast<Connection*>(user);
        // The end mark sits on the last DATA frame, or on HEADERS when a response has no body or
        // ends with trailers.
        if ((frame->hd.type == NGHTTP2_DATA || frame->hd.type == NGHTTP2_HEADERS) &&
            (frame->hd.flags & NGHTTP2_FLAG_END_STREAM))
            self->streams[frame->hd.stream_id].ended = true;
        return 0;
    }
    // Counts each closing stream once. A refusal comes first, then a full answer with status 200;
    // the rest is failed, including a 404 whose body arrived whole.
    static int on_close(nghttp2_session*, std::int32_t id, std::uint32_t code, void* user) {
        auto* self = static_cast<Connection*>(user);
        auto& s = self->streams[id];
        --self->open;
        std::lock_guard lock(self->totals->mutex);
        if (code == NGHTTP2_REFUSED_STREAM) {
            ++self->totals->refused;
        } else if (s.ended && s.status == 200) {
            ++self->totals->complete;
            self->totals->bodies.emplace(s.hash, s.bytes);
        } else {
            ++self->totals->failed;
        }
        return 0;
    }

    bool flush() {
        for (;;) {
            const std::uint8_t* data = nullptr;
            // Hands out the next piece of pending output, zero bytes when nothing is left. The
            // memory stays valid until the next call, so the piece is sent whole before asking
            // again.
            const auto n = nghttp2_session_mem_send(session, &data);
            if (n < 0) return false;
            if (n == 0) return true;
            // The socket may take a part: of 100 bytes with 60 accepted, the next turn sends the
            // other 40.
            for (ssize_t done = 0; done < n;) {
                // MSG_NOSIGNAL turns a write to a closed connection into an error return instead
                // of a SIGPIPE that would end the whole process.
                const auto w = ::send(fd, data + done, static_cast<std::size_t>(n - done), MSG_NOSIGNAL);
                if (w <= 0) return false;
                done += w;
            }
        }
    }

    // Submits all requests up front, then alternates blocking reads with flushes until the streams
    // are closed or the connection ends.
    void run(const Options& o) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(o.port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Without a connection all its streams count as failed, so they still show in the totals.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            std::lock_guard lock(totals->mutex);
            totals->failed += o.streams;
            return;
        }
        nghttp2_session_callbacks* cb = nullptr;
        nghttp2_session_callbacks_new(&cb);
        nghttp2_session_callbacks_set_on_header_callback(cb, on_header);
        nghttp2_session_callbacks_set_on_data_chunk_recv_callback(cb, on_data);
        nghttp2_session_callbacks_set_on_frame_recv_callback(cb, on_frame);
        nghttp2_session_callbacks_set_on_stream_close_callback(cb, on_close);
        nghttp2_session_client_new(&session, cb, this);
        // The session has its own copy of the callbacks, so this object can go.
        nghttp2_session_callbacks_del(cb);
        // A client must open with a SETTINGS frame, even an empty one; nghttp2 puts the connection
        // preface in front of it.
        nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, nullptr, 0);

        // The result points into both strings without copying them, so they must live until the
        // requests are submitted, when nghttp2 copies them. That is why the names and values below
        // are named strings.
        auto nv = [](const std::string& n, const std::string& v) {
            return nghttp2_nv{reinterpret_cast<std::uint8_t*>(const_cast<char*>(n.data())),
                              reinterpret_cast<std::uint8_t*>(const_cast<char*>(v.data())), n.size(), v.size(),
                              NGHTTP2_NV_FLAG_NONE};
        };
        const std::string method = ":method", get = "GET", scheme = ":scheme", http = "http", path = ":path",
                          authority = ":authority", host = "127.0.0.1";
        // HTTP/2 requires the pseudo-headers, those with a colon in front, before the ordinary
        // ones, so the extra headers are appended.
        std::vector<nghttp2_nv> nva{nv(method, get), nv(scheme, http), nv(path, o.target), nv(authority, host)};
        for (const auto& [n, v] : o.headers) nva.push_back(nv(n, v));
        for (int i = 0; i < o.streams; ++i) {
            // No data provider means the request ends with its headers. Requests beyond the number
            // of streams the server allows at once wait in the session and go out in later
            // flushes.
            const auto id = nghttp2_submit_request(session, nullptr, nva.data(), nva.size(), nullptr, nullptr);
            if (id > 0) {
                streams[id];
                ++open;
            }
        }
        std::vector<std::uint8_t> buffer(64 * 1024);
        bool ok = flush();
        while (ok && open > 0) {
            const auto n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0) break;
            // Received data can queue answers such as window updates and the SETTINGS
            // acknowledgement. Without a flush after each read they would stay here, and the
            // server would stall once its send window was used up.
            ok = nghttp2_session_mem_recv(session, buffer.data(), static_cast<std::size_t>(n)) >= 0 && flush();
        }
        // Streams still open were not seen by on_close, so adding them counts none twice.
        if (open > 0) {
            std::lock_guard lock(totals->mutex);
            totals->failed += open;
        }
        nghttp2_session_del(session);
        ::close(fd);
    }
};

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // Options are read in pairs; a last option without a value and pairs with an unknown name are
    // passed over.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--port") o.port = static_cast<std::uint16_t>(std::stoi(v));
        else if (a == "--connections") o.connections = std::stoi(v);
        else if (a == "--streams") o.streams = std::stoi(v);
        else if (a == "--target") o.target = v;
        else if (a == "--header") {
            // Splits at the first colon, so the value may hold more: "X-Time: 10:30" becomes
            // "x-time" and "10:30".
            const auto colon = v.find(':');
            std::string name = v.substr(0, colon), value = colon == std::string::npos ? "" : v.substr(colon + 1);
            // HTTP/2 field names must be in lower case.
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            o.headers.emplace_back(name, value);
        }
    }
    if (o.port == 0) {
        std::fprintf(stderr, "h2_load: --port is needed\n");
        return 2;
    }
    Totals totals;
    const auto started = std::chrono::steady_clock::now();
    // Given its full size before the threads start, because each thread keeps a reference to its
    // element and growing would move them.
    std::vector<Connection> connections(static_cast<std::size_t>(o.connections));
    std::vector<std::thread> threads;
    for (auto& c : connections) {
        c.totals = &totals;
        threads.emplace_back([&c, &o] { c.run(o); });
    }
    for (auto& t : threads) t.join();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    // The length of the first body in set order, which speaks for all when distinct_bodies is 1.
    std::size_t bytes = totals.bodies.empty() ? 0 : totals.bodies.begin()->second;
    std::printf("complete %d refused %d failed %d distinct_bodies %zu body_bytes %zu seconds %.2f\n", totals.complete,
                totals.refused, totals.failed, totals.bodies.size(), bytes, took.count());
    // Refused streams do not make the run fail; failed ones or differing bodies do.
    return totals.failed == 0 && totals.bodies.size() <= 1 ? 0 : 1;
}
