#include "infrastructure/database/connection.hpp"

#include "infrastructure/database/storage.hpp"
#include "shared/logging/log.hpp"

#include <sqlite3.h>

namespace velkora::infra::db {

namespace {

// SQLite's memory statistics take a global mutex on every allocation; nothing here reads them.
// Set before main, so before any connection opens (afterwards SQLite refuses the change).
[[maybe_unused]] const int kMemstatusOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

// The writer runs each job in a savepoint, and SQLite keeps the pages a savepoint changes in a
// sub-journal: in memory up to this size, past it in a temporary file that then takes every later
// savepoint of the transaction too. A session's stop changes about 16 pages (its row, its indexes,
// the running totals), just past SQLite's 64 KiB, so dozens of transactions a second created,
// wrote and deleted such a file. SQLite copies the memory part out in pieces of this size, and
// its unix VFS writes less than 128 KiB at once: a piece as large as that fails with "disk full".
constexpr int kSubJournalInMemoryBytes = 127 * 1024;
[[maybe_unused]] const int kSubJournalSpill = sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, kSubJournalInMemoryBytes);

// About a century: far beyond any useful timeout, and safe to add to the clock.
constexpr std::uint64_t kLongestSeconds = 100ULL * 365 * 24 * 3600;

std::chrono::milliseconds capped_seconds(std::uint64_t seconds) {
    return std::chrono::seconds(static_cast<std::int64_t>(std::min(seconds, kLongestSeconds)));
}

// Whole seconds print as integers ("300"), shorter test timings with their fraction ("0.25").
std::string seconds_text(std::chrono::milliseconds d) {
    if (d.count() % 1000 == 0) return fmt::format("{}", d.count() / 1000);
    return fmt::format("{}", static_cast<double>(d.count()) / 1000.0);
}

// A file the server writes; one opened read-only, immutable or in memory is not claimed.
bool locks_file(const SqliteTarget& target) {
    using Mode = SqliteTarget::Mode;
    return (target.mode == Mode::read_write || target.mode == Mode::read_write_create) && !target.immutable &&
           !target.path.empty() && target.path != ":memory:";
}

}  // namespace

PoolSettings PoolSettings::from_seconds(std::uint32_t max_connections, std::uint32_t min_connections,
                                        std::uint64_t connect_timeout_seconds, std::uint64_t idle_timeout_seconds,
                                        std::uint64_t max_lifetime_seconds) {
    PoolSettings s;
    s.max_connections = max_connections;
    s.min_connections = min_connections;
    s.connect_timeout = capped_seconds(connect_timeout_seconds);
    s.idle_timeout = capped_seconds(idle_timeout_seconds);
    s.max_lifetime = capped_seconds(max_lifetime_seconds);
    return s;
}

void DbConnection::close() const { storage_->close(); }
bool DbConnection::is_closed() const { return storage_->writer().is_closed(); }
bool DbConnection::writes_failing() const { return storage_->health().failing(); }
std::size_t DbConnection::size() const { return storage_->readers().size(); }
std::size_t DbConnection::idle() const { return storage_->readers().idle(); }
const PoolSettings& DbConnection::settings() const { return storage_->readers().settings(); }

DbResult<DbConnection> init_database(std::string_view url, const PoolSettings& settings) {
    const std::string shown = mask_database_url(url);
    log::info("Connecting to database: {}", shown);
    log::info("🗄️  DB pool: max={}, min={}, connect_timeout={}s, idle_timeout={}s, max_lifetime={}s",
              settings.max_connections, settings.min_connections, seconds_text(settings.connect_timeout),
              seconds_text(settings.idle_timeout), seconds_text(settings.max_lifetime));

    auto target = parse_sqlite_url(url);
    if (!target) return std::unexpected(std::move(target.error()));

    // One server per file, decided before anything opens it: a second one would take the first
    // one's stations for dead and write over what it keeps.
    detail::DatabaseLock lock;
    std::optional<std::string> unlockable;
    if (locks_file(*target)) {
        auto locked = detail::DatabaseLock::acquire(target->path);
        if (!locked && locked.error().in_use) return std::unexpected(DbError::connection(locked.error().text));
        if (locked)
            lock = std::move(*locked);
        else
            unlockable = std::move(locked.error().text);  // SQLite's own failure to open it says more
    }

    // The writer first: it creates the file and switches it to WAL before any reader opens it.
    auto writer = detail::Pool::open_connection(*target, true);
    if (!writer) return std::unexpected(std::move(writer.error()));
    if (unlockable) return std::unexpected(DbError::connection(std::move(*unlockable)));
    auto storage = std::make_shared<detail::Storage>(std::move(*writer), std::move(*target), settings, std::move(lock));
    if (auto opened = storage->readers().open_initial(); !opened) {
        storage->close();
        return std::unexpected(std::move(opened.error()));
    }

    log::info("Database connected successfully");
    return DbConnection(std::move(storage));
}

}  // namespace velkora::infra::db
