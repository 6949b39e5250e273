/*
 * Keeps a database to one server at a time and notices when its files vanish from under it.
 * DatabaseLock holds an flock on a "-lock" file beside the database for as long as its descriptor
 * is open, and writes its pid there for a refused server to report. FileWatch notes the device and
 * inode of each file at construction, and its thread compares them once a period until close() is
 * called or a change has been reported to the WriteHealth.
 */
#include "infrastructure/database/file_guard.hpp"

#include "shared/logging/log.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace velkora::infra::db::detail {

namespace {

const log::Logger kLog("db");

// The pid a holder wrote into the lock file; none while it has not yet.
std::optional<long> holder_pid(int fd) {
    char text[32] = {};
    const auto n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return std::nullopt;
    long pid = 0;
    // Parsing stops at the newline that acquire writes, so "4242\n" gives 4242.
    const auto [end, ec] = std::from_chars(text, text + n, pid);
    if (ec != std::errc{} || pid <= 0) return std::nullopt;
    return pid;
}

}  // namespace

std::expected<DatabaseLock, DatabaseLock::Refusal> DatabaseLock::acquire(const std::string& database_path) {
    const std::string path = database_path + "-lock";
    // Opened without O_TRUNC, since truncating before the lock is won would wipe the holder's pid.
    // O_CLOEXEC keeps a program started by exec from inheriting the descriptor and with it the
    // lock.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(
            Refusal{.text = fmt::format("Cannot lock database {}: {}", database_path, std::strerror(errno))});
    int rc = 0;
    // LOCK_NB makes a held lock fail at once instead of waiting; only a call interrupted by a
    // signal is repeated.
    do rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Saved first, because reading the pid and closing the file may overwrite errno.
        const int error = errno;
        Refusal refusal;
        if (error == EWOULDBLOCK) {
            refusal.in_use = true;
            refusal.text = fmt::format("Database {} is in use by another server", database_path);
            if (const auto pid = holder_pid(fd)) refusal.text += fmt::format(" (pid {})", *pid);
        } else {
            refusal.text = fmt::format("Cannot lock database {}: {}", database_path, std::strerror(error));
        }
        ::close(fd);
        return std::unexpected(std::move(refusal));
    }
    // Whoever finds the file locked reads who holds it.
    const auto pid = fmt::format("{}\n", ::getpid());
    // The lock is already held, so failing to record the pid is only logged; a refused server then
    // gets its message without one.
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
        kLog.with(log::Level::debug, "Database lock file holds no pid",
                  {{"path", path}, {"error", std::strerror(errno)}});
    return DatabaseLock(fd);
}

DatabaseLock& DatabaseLock::operator=(DatabaseLock&& other) noexcept {
    if (this != &other) {
        // The lock held so far is given up before the other's is taken over; the other is left
        // with -1 and has nothing to close.
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void DatabaseLock::release() {
    // The file stays: removing it would let a server lock a new file while another still holds
    // the old one it had opened.
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

FileWatch::FileWatch(const std::vector<std::string>& paths, WriteHealth& health, std::chrono::milliseconds period)
    : health_(health), period_(period) {
    for (const auto& path : paths) {
        struct stat st {};
        // A path that is empty or cannot be read now has no identity to compare with, so it is not
        // watched at all.
        if (path.empty() || ::stat(path.c_str(), &st) != 0) continue;
        files_.push_back({path, st.st_dev, st.st_ino});
    }
    // Without files there is no thread, which is why close() tests joinable().
    if (files_.empty()) return;
    thread_ = std::thread([this] { loop(); });
    pthread_setname_np(thread_.native_handle(), "db-file-watch");
}

void FileWatch::close() {
    {
        // Setting the flag under the mutex keeps the wake-up from falling between the loop's test
        // of closed_ and its wait.
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    wake_.notify_one();
    // Repeated or concurrent calls join once, and a concurrent caller waits until that join is
    // done. The watch thread itself must not call this, as it cannot join itself.
    std::call_once(joined_, [this] {
        if (thread_.joinable()) thread_.join();
    });
}

std::optional<std::string> FileWatch::changed() const {
    for (const auto& file : files_) {
        struct stat st {};
        if (::stat(file.path.c_str(), &st) != 0) {
            // Only a path that is gone counts: a stat that fails for want of memory says nothing.
            if (errno == ENOENT || errno == ENOTDIR) return fmt::format("{} was removed", file.path);
            continue;
        }
        // Writing to a file keeps its inode; a new file renamed over the path has another one.
        if (st.st_dev != file.dev || st.st_ino != file.ino) return fmt::format("{} was replaced", file.path);
    }
    return std::nullopt;
}

void FileWatch::loop() {
    std::unique_lock lock(mutex_);
    // The wait comes first, so the first check is one period after the start. It gives true once
    // closed_ is set, which ends the loop.
    while (!wake_.wait_for(lock, period_, [&] { return closed_; })) {
        // Released during the stat calls, so a slow file system does not hold up close() in
        // setting its flag.
        lock.unlock();
        const auto change = changed();
        lock.lock();
        if (change) {
            health_.file_lost(*change);
            return;  // lost for good: nothing more to watch
        }
    }
}

}  // namespace velkora::infra::db::detail
