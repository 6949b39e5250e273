#pragma once
// The configuration a start uses: the file re-read (defaults written when it is missing) and a
// relative SQLite path taken relative to the file's directory. A file that cannot be read or
// validated is no start at all (never the built-in defaults in its place); it is left as it is.
#include "config/app_config.hpp"

#include <filesystem>

namespace velkora::server {

// The error is the loader's whole text: every validation problem, one per line.
config::Outcome<config::AppConfig> load_start_config(const std::filesystem::path& config_file);

// `logging.level` and `logging.format` put in force (VELKORA_LOG, when set and well-formed, keeps
// its filter); applied at each start and whenever the settings are saved.
void apply_log_settings(const config::LoggingConfig& logging);

// A relative SQLite path (other than ":memory:") joined to the absolute directory of `config_file`.
void resolve_sqlite_path(config::AppConfig& config, const std::filesystem::path& config_file);

}  // namespace velkora::server
