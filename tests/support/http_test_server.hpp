#pragma once
// A real HttpServer on 127.0.0.1 with an ephemeral port, on its own runtime.
#include "interfaces/http/server/http_server.hpp"

#include <cstdint>
#include <future>
#include <memory>

namespace velkora::shared {
class Runtime;
}

namespace velkora::test {

class TestHttpServer {
public:
    explicit TestHttpServer(http::Handler handler, http::ServerOptions options = {}, unsigned threads = 2);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    std::uint16_t port() const { return server_->port(); }
    http::HttpServer& server() { return *server_; }

    // Stops the server; true when run() ended within `timeout`.
    bool stop_and_wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // True when run() has ended already.
    bool finished() const;

private:
    std::unique_ptr<shared::Runtime> runtime_;
    std::shared_ptr<http::HttpServer> server_;
    std::future<void> done_;
};

}  // namespace velkora::test
