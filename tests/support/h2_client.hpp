#pragma once
// Blocking HTTP/2 client for tests (cleartext, prior knowledge): one connection to
// 127.0.0.1:port on which any number of requests go out at once as concurrent streams.
#include "support/http_client.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::test {

struct H2Request {
    std::string method;
    std::string target;
    std::string body;
    HeaderList headers;
};

struct H2Response : HttpResponse {
    std::uint32_t reset_code = 0;  // RST_STREAM error code when the server reset the stream
    bool complete = false;         // the response ended (END_STREAM) before the stream closed
};

// Headers as an HTTP/2 answer must carry them: names lower-cased, the connection-specific ones
// of HTTP/1.1 ("connection", "keep-alive", "transfer-encoding" ...) left out, sorted, so an
// HTTP/1.1 answer and an HTTP/2 answer compare directly. `skip` names more to leave out.
HeaderList comparable_headers(const HttpResponse& response, const std::vector<std::string>& skip = {});

class H2Client {
public:
    // `initial_window`: the stream window the client grants (0: the server may send no body bytes).
    explicit H2Client(std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                      std::uint32_t initial_window = 65535);
    ~H2Client();
    H2Client(const H2Client&) = delete;
    H2Client& operator=(const H2Client&) = delete;

    // Sends every request at once and waits for all answers (in the order given).
    // Throws std::runtime_error on connection failures, protocol errors or timeouts.
    std::vector<H2Response> exchange(const std::vector<H2Request>& requests);
    // The same in steps: send (stream ids back), cancel streams, wait for the answers.
    std::vector<std::int32_t> submit(const std::vector<H2Request>& requests);
    void reset(const std::vector<std::int32_t>& streams);
    std::vector<H2Response> wait_for(const std::vector<std::int32_t>& streams);
    // Waits until each stream has its response head or was closed; the streams stay pending.
    std::vector<H2Response> wait_for_heads(const std::vector<std::int32_t>& streams);
    H2Response request(std::string_view method, std::string_view target, std::string body = {},
                       const HeaderList& headers = {});

    // Reads until the server closes the connection; false when it did not within the timeout.
    bool wait_closed();
    bool goaway_received() const;
    std::uint32_t goaway_error() const;
    std::int32_t goaway_last_stream() const;

    // The server's SETTINGS_MAX_CONCURRENT_STREAMS, once its SETTINGS frame has been read.
    std::uint32_t server_max_concurrent_streams() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velkora::test
