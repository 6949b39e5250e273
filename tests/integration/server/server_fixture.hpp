/*
 * Starts a real server inside the test process and gives tests a second way into its database. A
 * test calls start, talks to the ports the handle reports, and hands the handle to stop; both wait
 * at most 20 seconds for work on the fixture's runtime. GoogleTest builds a new fixture for each
 * test, so tests share no data, while restarts within one test find the same database file.
 */
#pragma once
// The whole server half on 127.0.0.1 with ephemeral ports, a temp SQLite file and short timings.
#include "config/app_config.hpp"
#include "infrastructure/database/connection.hpp"
#include "server/server_handle.hpp"
#include "shared/async/runtime.hpp"
#include "shared/logging/log.hpp"
#include "support/await.hpp"

#include <SQLiteCpp/Database.h>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace velkora::server::test {

using namespace std::chrono_literals;

class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the X's in place, so it needs a writable buffer, and the pattern then
        // holds the real name.
        std::string pattern = (std::filesystem::temp_directory_path() / "velkora-server-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        // The error code keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline ServerTimings fast_timings() {
    ServerTimings t;
    t.ocpp_shutdown_pause = 20ms;
    t.reconnect_debounce = 0ms;
    t.drain_timeout = 5s;
    return t;
}

// A listening socket that keeps a port taken for as long as it lives.
class PortHolder {
public:
    // Port 0 lets the system pick a free one; port() reads back which.
    PortHolder() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {}
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    // Declared first because the acceptor is built on it and must be destroyed before it.
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
};

class ServerFixture : public ::testing::Test {
protected:
    config::AppConfig make_config(std::uint16_t api_port = 0, std::uint16_t ws_port = 0) const {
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

    // Hands a failed start back as a value, for tests that expect one.
    std::expected<ServerHandle, std::string> try_start(config::AppConfig config) {
        return velkora::test::await_on(runtime_.executor(), ServerHandle::start(std::move(config), runtime_, fast_timings()),
                                       20s);
    }

    ServerHandle start(config::AppConfig config) {
        auto started = try_start(std::move(config));
        // GoogleTest reports the exception as a failure of the test.
        if (!started) throw std::runtime_error("start failed: " + started.error());
        return std::move(*started);
    }
    ServerHandle start() { return start(make_config()); }

    void stop(ServerHandle handle) { velkora::test::await_on(runtime_.executor(), std::move(handle).shutdown(), 20s); }

    // Reads the database file directly.
    template <typename Fn>
    auto query(Fn fn) const {
        // Opens a connection for this call only, so fn must not return anything tied to it.
        SQLite::Database db(db_path(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        return fn(db);
    }

    std::string db_path() const { return (dir_.path() / "ocpp.db").string(); }

    // Declared before the runtime, so the directory is removed only after the runtime is gone.
    TempDir dir_;
    shared::Runtime runtime_{4};
};

}  // namespace velkora::server::test
