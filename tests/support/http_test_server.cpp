/*
 * Binds to port 0 so the system picks a free port, then spawns run() on the runtime with a future
 * that becomes ready when it ends. Waiting does not consume that future, so a test may stop the
 * server itself and the destructor can do it again.
 */
#include "support/http_test_server.hpp"

#include "shared/async/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <stdexcept>

namespace velkora::test {

TestHttpServer::TestHttpServer(http::Handler handler, http::ServerOptions options, unsigned threads)
    : runtime_(std::make_unique<shared::Runtime>(threads)) {
    auto bound = http::HttpServer::bind(runtime_->executor(), "127.0.0.1", 0, std::move(handler), options);
    if (!bound) throw std::runtime_error("test server bind failed: " + bound.error());
    server_ = std::move(*bound);
    done_ = boost::asio::co_spawn(runtime_->executor(), server_->run(), boost::asio::use_future);
}

TestHttpServer::~TestHttpServer() {
    // Comes before the runtime's stop, so that run() can still make progress while it winds down.
    stop_and_wait();
    runtime_->stop();
}

bool TestHttpServer::stop_and_wait(std::chrono::milliseconds timeout) {
    server_->stop();
    return done_.wait_for(timeout) == std::future_status::ready;
}

bool TestHttpServer::finished() const { return done_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

}  // namespace velkora::test
