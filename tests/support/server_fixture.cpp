/*
 * Gives server tests a throwaway directory, an occupied port and a configured server to start and
 * stop. Start and shutdown are coroutines run on the fixture's runtime while the test thread waits
 * up to 20 seconds for each; running out of time records a test failure and throws.
 */
#include "support/server_fixture.hpp"

#include "support/run_async.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace velkora::server::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velkora-server-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so the pattern then holds the real path.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing, which would end the
    // program in a destructor.
    std::filesystem::remove_all(path_, ec);
}

ServerTimings fast_timings() {
    ServerTimings t;
    t.ocpp_shutdown_pause = 20ms;
    t.reconnect_debounce = 0ms;
    t.drain_timeout = 5s;
    return t;
}

// Binds and listens on a port the system picks, and keeps it occupied for as long as the object
// lives. The io_context is declared first because the acceptor is built on it and must be
// destroyed before it.
struct PortHolder::Impl {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor{io, {boost::asio::ip::make_address("127.0.0.1"), 0}};
};

PortHolder::PortHolder() : impl_(std::make_unique<Impl>()) {}
PortHolder::~PortHolder() = default;
std::uint16_t PortHolder::port() const { return impl_->acceptor.local_endpoint().port(); }

config::AppConfig ServerFixture::make_config(std::uint16_t api_port, std::uint16_t ws_port) const {
    auto config = config::AppConfig::defaults();
    config.server.api_host = "127.0.0.1";
    config.server.api_port = api_port;
    config.server.ws_host = "127.0.0.1";
    config.server.ws_port = ws_port;
    config.database.sqlite.path = db_path();
    config.database.pool.min_connections = 1;
    config.database.pool.max_connections = 4;
    return config;
}

// A refused start comes back as the error string, so tests can examine it; start() turns the same
// error into an exception.
std::expected<ServerHandle, std::string> ServerFixture::try_start(config::AppConfig config) {
    return velkora::test::run_async(runtime_.executor(),
                                    ServerHandle::start(std::move(config), runtime_, fast_timings()), 20s);
}

ServerHandle ServerFixture::start(config::AppConfig config) {
    auto started = try_start(std::move(config));
    if (!started) throw std::runtime_error("start failed: " + started.error());
    return std::move(*started);
}

// Takes the handle by value, as shutdown() is called on an rvalue: the caller gives up its handle.
void ServerFixture::stop(ServerHandle handle) {
    velkora::test::run_async(runtime_.executor(), std::move(handle).shutdown(), 20s);
}

}  // namespace velkora::server::test
