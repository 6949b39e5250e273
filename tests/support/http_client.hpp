#pragma once
// Blocking HTTP/1.1 client for tests: talks to 127.0.0.1:port, keeps one connection alive
// across requests and reconnects when the server closed it.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkora::test {

struct HttpResponse {
    unsigned status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool keep_alive = false;

    std::optional<std::string> header(std::string_view name) const;  // case-insensitive, first
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

class HttpClient {
public:
    explicit HttpClient(std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Throws std::runtime_error on connection failures or timeouts.
    HttpResponse request(std::string_view method, std::string_view target, std::string body = {},
                         const HeaderList& headers = {});

    HttpResponse get(std::string_view target, const HeaderList& headers = {}) { return request("GET", target, {}, headers); }
    HttpResponse post_json(std::string_view target, std::string body, HeaderList headers = {});
    HttpResponse put_json(std::string_view target, std::string body, HeaderList headers = {});
    HttpResponse del(std::string_view target, const HeaderList& headers = {}) { return request("DELETE", target, {}, headers); }

    // Number of TCP connections opened so far (to check keep-alive).
    int connections_opened() const;
    void disconnect();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velkora::test
