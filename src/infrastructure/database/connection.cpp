#include "infrastructure/database/connection.hpp"

#include "infrastructure/database/pool.hpp"
#include "shared/logging/log.hpp"

namespace velkora::infra::db {

namespace {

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

void DbConnection::close() const { pool_->close(); }
bool DbConnection::is_closed() const { return pool_->is_closed(); }
std::size_t DbConnection::size() const { return pool_->size(); }
std::size_t DbConnection::idle() const { return pool_->idle(); }
const PoolSettings& DbConnection::settings() const { return pool_->settings(); }

DbResult<DbConnection> init_database(std::string_view url, const PoolSettings& settings) {
    const std::string shown = mask_database_url(url);
    log::info("Connecting to database: {}", shown);
    log::info("🗄️  DB pool: max={}, min={}, connect_timeout={}s, idle_timeout={}s, max_lifetime={}s",
              settings.max_connections, settings.min_connections, seconds_text(settings.connect_timeout),
              seconds_text(settings.idle_timeout), seconds_text(settings.max_lifetime));

    auto target = parse_sqlite_url(url);
    if (!target) return std::unexpected(std::move(target.error()));

    auto pool = std::make_shared<detail::Pool>(std::move(*target), settings);
    if (auto opened = pool->open_initial(); !opened) return std::unexpected(std::move(opened.error()));

    log::info("Database connected successfully");
    return DbConnection(std::move(pool));
}

}  // namespace velkora::infra::db
