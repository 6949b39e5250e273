#pragma once
// The connection a WebSocket route takes over: the handler returns a 101 Response with
// `upgrade` set, the stack sees it, then the server calls `upgrade` with this stream.
#include "shared/async/wake_signal.hpp"

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <string>
#include <utility>
#include <vector>

namespace velkora::http {

class UpgradedStream {
public:
    UpgradedStream(boost::beast::tcp_stream stream,
                   boost::beast::http::request<boost::beast::http::string_body> request,
                   std::vector<std::pair<std::string, std::string>> response_headers, shared::WakeSignal stop)
        : stream_(std::move(stream)),
          request_(std::move(request)),
          response_headers_(std::move(response_headers)),
          stop_(std::move(stop)) {}

    boost::beast::tcp_stream& stream() { return stream_; }
    const boost::beast::http::request<boost::beast::http::string_body>& request() const { return request_; }
    // Headers the middleware put on the 101 answer ("x-request-id", CORS ...).
    const std::vector<std::pair<std::string, std::string>>& response_headers() const { return response_headers_; }

    // Rings once when the server stops; the new owner then ends the connection, and the server's
    // stop waits for that.
    const shared::WakeSignal& stop_notice() const { return stop_; }

    // Completes the WebSocket handshake with the stored request and the stack's headers.
    boost::asio::awaitable<boost::beast::websocket::stream<boost::beast::tcp_stream>> accept_websocket();

private:
    boost::beast::tcp_stream stream_;
    boost::beast::http::request<boost::beast::http::string_body> request_;
    std::vector<std::pair<std::string, std::string>> response_headers_;
    shared::WakeSignal stop_;
};

}  // namespace velkora::http
