#pragma once
// The whole server half on 127.0.0.1 with ephemeral ports, a temp SQLite file and short timings.
#include "config/app_config.hpp"
#include "server/server_handle.hpp"
#include "shared/async/runtime.hpp"
#include "shared/logging/log.hpp"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace velkora::server::test {

using namespace std::chrono_literals;

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

ServerTimings fast_timings();

// A listening socket that keeps a port taken for as long as it lives.
class PortHolder {
public:
    PortHolder();
    ~PortHolder();
    std::uint16_t port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class ServerFixture : public ::testing::Test {
protected:
    config::AppConfig make_config(std::uint16_t api_port = 0, std::uint16_t ws_port = 0) const;

    std::expected<ServerHandle, std::string> try_start(config::AppConfig config);
    ServerHandle start(config::AppConfig config);
    ServerHandle start() { return start(make_config()); }

    void stop(ServerHandle handle);

    // Reads the database file directly.
    template <typename Fn>
    auto query(Fn fn) const {
        SQLite::Database db(db_path(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        return fn(db);
    }

    std::string db_path() const { return (dir_.path() / "ocpp.db").string(); }

    TempDir dir_;
    shared::Runtime runtime_{4};
};

}  // namespace velkora::server::test
