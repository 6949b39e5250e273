/*
 * Writes one request, reads one answer and hands it back as plain strings, driving Beast's async
 * operations to completion on a private io_context so that the caller simply blocks. The stream is
 * an optional: when empty, the next request connects first, and a failed read, a failed write or
 * an answer without keep-alive empties it again. A kept connection that turns out to be closed is
 * replaced once. Stream, buffer and io_context are shared without a lock, so requests must not
 * overlap.
 */
#include "support/http_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <stdexcept>

namespace velkora::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

namespace {
// The server closed a kept-alive connection before answering: safe to send again.
struct StaleConnection : std::runtime_error {
    using std::runtime_error::runtime_error;
};

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The casts keep bytes above 127 valid for tolower, which is undefined for negative values
    // other than EOF.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}
}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (auto& [k, v] : headers)
        if (iequals(k, name)) return v;
    return std::nullopt;
}

struct HttpClient::Impl {
    std::uint16_t port;
    std::chrono::milliseconds timeout;
    asio::io_context io;
    std::optional<beast::tcp_stream> stream;
    beast::flat_buffer buffer;
    int opened = 0;

    void connect() {
        stream.emplace(io);
        stream->expires_after(timeout);
        stream->connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        // Bytes left over from the previous connection would otherwise be parsed as the start of
        // the next answer.
        buffer.clear();
        ++opened;
    }

    // Runs the io_context until the async operation completes; the stream's expiry bounds it.
    template <typename Op>
    boost::system::error_code run(Op&& op) {
        // Holds would_block until the handler overwrites it. The restart below is needed because
        // the previous run() left the context stopped when it ran out of work, and a stopped
        // context returns at once without calling the handler.
        boost::system::error_code result = asio::error::would_block;
        op([&](boost::system::error_code ec, std::size_t) { result = ec; });
        io.restart();
        io.run();
        return result;
    }

    HttpResponse exchange(bhttp::request<bhttp::string_body>& req) {
        // One deadline covers the write and the read together, not each in turn.
        stream->expires_after(timeout);
        auto ec = run([&](auto handler) { bhttp::async_write(*stream, req, handler); });
        // The server may answer before reading a body it refuses; the answer still counts.
        bhttp::response_parser<bhttp::string_body> parser;
        parser.body_limit(64 * 1024 * 1024);
        auto read_ec = run([&](auto handler) { bhttp::async_read(*stream, buffer, parser, handler); });
        if (read_ec) {
            stream.reset();
            if (read_ec == bhttp::error::end_of_stream || read_ec == asio::error::connection_reset)
                throw StaleConnection("http connection closed by the server");
            throw std::runtime_error("http read failed: " + read_ec.message() + (ec ? " (write: " + ec.message() + ")" : ""));
        }
        auto res = parser.release();
        HttpResponse out;
        out.status = res.result_int();
        for (auto& f : res) out.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
        out.body = std::move(res.body());
        out.keep_alive = res.keep_alive();
        // After a failed write the server may have seen only part of the request, so the
        // connection is dropped even when the answer allows keep-alive.
        if (!out.keep_alive || ec) stream.reset();
        return out;
    }
};

HttpClient::HttpClient(std::uint16_t port, std::chrono::milliseconds timeout) : impl_(std::make_unique<Impl>()) {
    impl_->port = port;
    impl_->timeout = timeout;
}

HttpClient::~HttpClient() = default;

HttpResponse HttpClient::request(std::string_view method, std::string_view target, std::string body,
                                 const HeaderList& headers) {
    bhttp::request<bhttp::string_body> req;
    req.method_string(method);
    req.target(target);
    req.version(11);
    req.set(bhttp::field::host, "127.0.0.1:" + std::to_string(impl_->port));
    for (auto& [k, v] : headers) req.insert(k, v);
    req.body() = std::move(body);
    // An empty POST or PUT gets Content-Length: 0 here, while a GET or DELETE without a body goes
    // out with no length field.
    if (!req.body().empty() || method == "POST" || method == "PUT" || method == "PATCH") req.prepare_payload();
    req.keep_alive(true);

    // Noted before connecting, because only a connection kept from an earlier request earns a
    // second attempt. On a fresh one the error goes to the caller, as does a failure of the second
    // attempt.
    bool reused = impl_->stream.has_value();
    if (!reused) impl_->connect();
    try {
        return impl_->exchange(req);
    } catch (const StaleConnection&) {
        if (!reused) throw;
        impl_->connect();  // the server closed the idle connection: one fresh attempt
        return impl_->exchange(req);
    }
}

HttpResponse HttpClient::post_json(std::string_view target, std::string body, HeaderList headers) {
    headers.emplace_back("content-type", "application/json");
    return request("POST", target, std::move(body), headers);
}

HttpResponse HttpClient::put_json(std::string_view target, std::string body, HeaderList headers) {
    headers.emplace_back("content-type", "application/json");
    return request("PUT", target, std::move(body), headers);
}

int HttpClient::connections_opened() const { return impl_->opened; }

void HttpClient::disconnect() { impl_->stream.reset(); }

}  // namespace velkora::test
