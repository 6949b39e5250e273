#pragma once
// What keeps a database file to one server and notices it going away (internal to the database
// layer).
#include "infrastructure/database/write_health.hpp"

#include <chrono>
#include <condition_variable>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace velkora::infra::db::detail {

// An exclusive advisory lock (flock) on "{database}-lock", held for a server's whole run, with the
// holder's pid written into the file. flock locks belong to the open file, so a second start in
// the same process is refused as well, and SQLite's own fcntl locks on the database are untouched.
class DatabaseLock {
public:
    struct Refusal {
        bool in_use = false;  // another holder has it; else the file could not be locked at all
        std::string text;
    };

    static std::expected<DatabaseLock, Refusal> acquire(const std::string& database_path);

    DatabaseLock() = default;
    DatabaseLock(DatabaseLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    DatabaseLock& operator=(DatabaseLock&& other) noexcept;
    ~DatabaseLock() { release(); }

    void release();

private:
    explicit DatabaseLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Notices, on a thread of its own, that a path no longer names the file it named when the watch
// began (the database, its WAL, its shared memory: removed, or replaced by another file). The
// writer's connection keeps the old files open and would go on committing into them; the health
// then has the files lost, and the writer refuses every write from then on.
class FileWatch {
public:
    // Paths that do not exist now are not watched.
    FileWatch(const std::vector<std::string>& paths, WriteHealth& health, std::chrono::milliseconds period);
    ~FileWatch() { close(); }
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Ends the thread. Idempotent.
    void close();

private:
    struct Watched {
        std::string path;
        dev_t dev;
        ino_t ino;
    };
    void loop();
    // The first path that no longer names its file, with why.
    std::optional<std::string> changed() const;

    std::vector<Watched> files_;
    WriteHealth& health_;
    const std::chrono::milliseconds period_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool closed_ = false;
    std::once_flag joined_;
    std::thread thread_;
};

}  // namespace velkora::infra::db::detail
