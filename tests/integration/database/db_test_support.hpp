#pragma once
// A temp directory per test and helpers to read a database file directly.
#include "infrastructure/database/connection.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace velkora::infra::db::testing {

class TempDir {
public:
    TempDir() {
        auto base = std::filesystem::temp_directory_path();
        std::string pattern = (base / "velkora-db-XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::string file(std::string_view name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline std::string sqlite_url(const std::string& path) { return "sqlite://" + path + "?mode=rwc"; }

// Fast timings for tests.
inline PoolSettings test_settings(std::uint32_t max = 4, std::uint32_t min = 1) {
    PoolSettings s;
    s.max_connections = max;
    s.min_connections = min;
    s.connect_timeout = std::chrono::milliseconds(2000);
    return s;
}

inline DbConnection open_db(const std::string& path, const PoolSettings& settings = test_settings()) {
    auto db = init_database(sqlite_url(path), settings);
    if (!db) throw std::runtime_error(db.error().message());
    return std::move(*db);
}

// `vfs`, registered on first use as the default VFS under `name` with files opened by `open`
// (which usually hands on to the default and then watches the file or the open).
inline const char* probe_vfs(sqlite3_vfs& vfs, const char* name, decltype(sqlite3_vfs::xOpen) open) {
    if (vfs.zName == nullptr) {
        vfs = *sqlite3_vfs_find(nullptr);
        vfs.zName = name;
        vfs.pNext = nullptr;
        vfs.xOpen = open;
        sqlite3_vfs_register(&vfs, 0);
    }
    return vfs.zName;
}

}  // namespace velkora::infra::db::testing
