/*
 * Prepares the configuration for a start: load_start_config reads the file and, on success only,
 * anchors its SQLite path, while logging is applied by a separate call.
 */
#include "server/start_config.hpp"

#include "shared/logging/log.hpp"

#include <system_error>

namespace velkora::server {

namespace fs = std::filesystem;

void resolve_sqlite_path(config::AppConfig& config, const fs::path& config_file) {
    auto& path = config.database.sqlite.path;
    // An empty path stays empty, since joining it would name the directory itself.
    if (path.empty() || path == ":memory:" || fs::path(path).is_absolute()) return;
    std::error_code ec;
    auto file = fs::absolute(config_file, ec);
    if (ec) return;  // no working directory to anchor it: left relative to the process
    // With /srv/conf/app.toml, "data/../main.db" becomes /srv/conf/main.db.
    path = (file.parent_path() / path).lexically_normal().string();
}

void apply_log_settings(const config::LoggingConfig& logging) {
    if (!log::configure(logging.level, logging.format))
        log::Logger("server").warn("Log level '{}' not applied", logging.level);
}

config::Outcome<config::AppConfig> load_start_config(const fs::path& config_file) {
    auto loaded = config::AppConfig::load(config_file);
    if (loaded) resolve_sqlite_path(*loaded, config_file);
    return loaded;
}

}  // namespace velkora::server
