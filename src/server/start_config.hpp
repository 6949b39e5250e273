#pragma once
// The configuration a start uses: the file re-read (defaults written when it is missing), the
// built-in defaults when it cannot be loaded (the file is left as it is), and a relative SQLite
// path taken relative to the file's directory.
#include "config/app_config.hpp"

#include <filesystem>

namespace velkora::server {

config::AppConfig load_start_config(const std::filesystem::path& config_file);

// `logging.level` and `logging.format` put in force (VELKORA_LOG, when set and well-formed, keeps
// its filter); applied at each start and whenever the settings are saved.
void apply_log_settings(const config::LoggingConfig& logging);

// A relative SQLite path (other than ":memory:") joined to the absolute directory of `config_file`.
void resolve_sqlite_path(config::AppConfig& config, const std::filesystem::path& config_file);

}  // namespace velkora::server
