// Locating, loading and saving the configuration file, and the OCPP_* environment overrides.
#include "config/app_config.hpp"
#include "shared/logging/log.hpp"
#include "shared/text/utf8.hpp"

#include <fmt/format.h>
#include <fmt/std.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velkora::config {

namespace fs = std::filesystem;

namespace {

constexpr log::Logger kLog("config");

// Takes the error number as an argument instead of reading errno itself, so a caller can save
// errno before a cleanup call such as close overwrites it.
std::string os_error(int err) { return std::generic_category().message(err); }

std::string display(const fs::path& p) { return p.string(); }

}  // namespace

// The null test has to come first, since the UTF-8 check reads the string. The returned string is
// a copy, so a later change to the environment does not affect it.
std::optional<std::string> process_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !shared::text::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Only one plus sign is dropped, so "++80" stops here, as do "+" alone, "-1" and " 80".
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::uint16_t port = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    // Both tests are needed: "65536" overflows the 16-bit type and sets ec, while "80a" parses as
    // 80 but leaves ptr short of the end. "+8080" gives 8080, and "0" is accepted.
    if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
    return port;
}

namespace {

// Walks a section's fields and recurses into nested sections, so a new text or port setting needs
// only its variable name in the table. The field's type picks the branch at compile time; fields
// that are neither sections, strings nor 16-bit numbers are passed over.
template <detail::Section R>
void apply_env_overrides(R& record, const EnvLookup& env) {
    detail::for_each_field<R>([&](const auto& field) {
        auto& setting = record.*(field.member);
        using M = std::remove_cvref_t<decltype(setting)>;
        if constexpr (detail::Section<M>) {
            apply_env_overrides(setting, env);
        } else if constexpr (std::is_same_v<M, std::string> || std::is_same_v<M, std::uint16_t>) {
            // Returning here leaves the lambda for this field only; the walk goes on with the next
            // one.
            if (field.env.empty()) return;
            // The name is copied into a string to get the terminating null that EnvLookup's C
            // string needs; the temporary lives until the call returns.
            auto value = env(std::string(field.env).c_str());
            if (!value) return;
            if constexpr (std::is_same_v<M, std::string>) {
                // A variable that is set but empty still counts, and replaces the setting with an
                // empty text.
                setting = std::move(*value);
            } else if (auto parsed = parse_port(*value)) {
                setting = *parsed;
            }
        }
    });
}

}  // namespace

// The explicit template argument selects the field walker above. Without it, overload resolution
// would prefer this non-template function and it would call itself forever.
void apply_env_overrides(AppConfig& config, const EnvLookup& env) { apply_env_overrides<AppConfig>(config, env); }

fs::path default_config_path() { return default_config_path(process_env); }

// When the option is repeated, the last path wins. A trailing "--config" with no value fails the
// first test and ends in the refusing branch.
std::optional<fs::path> config_path_from_args(int argc, char** argv) {
    std::optional<fs::path> path;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--config" && i + 1 < argc) {
            path = argv[++i];
        } else if (arg.starts_with("--config=")) {
            path = std::string(arg.substr(9));
        } else {
            return std::nullopt;
        }
    }
    if (path && path->empty()) return std::nullopt;
    return path ? *path : default_config_path();
}

fs::path default_config_path(const EnvLookup& env) {
    fs::path dir;
    // An empty or relative XDG_CONFIG_HOME is treated as unset, so "conf" falls through to HOME.
    if (auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
        dir = *xdg;
    } else if (auto home = env("HOME"); home && !home->empty()) {
        dir = fs::path(*home) / ".config";
    } else {
        passwd entry{};
        passwd* found = nullptr;
        std::vector<char> buffer(16384);
        // getpwuid_r returns 0 with a null result when the user has no entry, so both are checked.
        // The entry's strings point into buffer, which must outlive their use.
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
            found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
            dir = fs::path(found->pw_dir) / ".config";
        } else {
            dir = ".";
        }
    }
    return dir / "velkora-csms" / "config.toml";
}

// ---------------------------------------------------------------------------------------------
// Saving

namespace {

// Creates `dir` and its missing ancestors, new ones private (0700); existing ones are left alone.
Outcome<void> create_private_dirs(const fs::path& dir) {
    const auto failure = [&](int err) {
        return std::unexpected(fmt::format("Cannot create dirs {}: {}", display(dir), os_error(err)));
    };
    // stat follows symbolic links, so a link to a directory is accepted as one.
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        return failure(ENOTDIR);
    }
    fs::path partial;
    for (const auto& part : dir) {
        partial /= part;
        // Creating first and examining EEXIST afterwards also copes with another process making
        // the same directory in between. For "/a/b" the steps are "/", "/a" and "/a/b".
        if (::mkdir(partial.c_str(), 0700) == 0) continue;
        const int err = errno;
        if (err != EEXIST) return failure(err);
        if (::stat(partial.c_str(), &st) != 0) return failure(errno);
        if (!S_ISDIR(st.st_mode)) return failure(ENOTDIR);
    }
    return {};
}

// Loops because write may accept only part of the data. The descriptor stays open on failure;
// closing it is the caller's job.
Outcome<void> write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno));
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Header plus document, without validation (the caller decides).
Outcome<void> write_config_file(const AppConfig& config, const fs::path& path) {
    if (path.has_parent_path()) {
        if (auto r = create_private_dirs(path.parent_path()); !r) return r;
    }
    auto document = to_toml(config);
    // The document is complete before replace_file runs, so a serialization failure leaves the old
    // file untouched.
    if (!document) return std::unexpected(std::move(document.error()));
    std::string text(file_header());
    text += *document;
    return replace_file(path, text);
}

// ---------------------------------------------------------------------------------------------
// Loading

Outcome<std::string> read_text(const fs::path& path) {
    const auto failure = [&](const std::string& why) {
        return std::unexpected(fmt::format("Cannot read {}: {}", display(path), why));
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failure(os_error(errno));
    std::string text;
    char buffer[8192];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;  // EISDIR for a directory
            ::close(fd);
            return failure(os_error(err));
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // Checked on the joined text, because a multi-byte character may straddle two 8192-byte reads.
    if (!shared::text::is_valid_utf8(text)) return failure("stream did not contain valid UTF-8");
    return text;
}

Outcome<AppConfig> load_file(const fs::path& path, const EnvLookup& env) {
    AppConfig config;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int err = errno;
        // Only a path that surely holds no file gets the defaults written; any other failure (a
        // directory that cannot be searched, say) might hide an existing file.
        if (err != ENOENT && err != ENOTDIR) {
            return std::unexpected(fmt::format("Cannot read {}: {}", display(path), os_error(err)));
        }
        if (auto r = write_config_file(config, path); !r) return std::unexpected(std::move(r.error()));
    } else {
        auto text = read_text(path);
        if (!text) return std::unexpected(std::move(text.error()));
        auto parsed = from_toml(*text);
        if (!parsed) return std::unexpected(fmt::format("Invalid TOML in {}: {}", display(path), parsed.error()));
        config = std::move(*parsed);
    }
    // Overrides come after the defaults were written, so environment values don't enter a newly
    // created file, and before validation, so the values actually used are the ones checked.
    apply_env_overrides(config, env);
    if (auto valid = config.validate(); !valid) return std::unexpected(std::move(valid.error()));
    return config;
}

}  // namespace

// Writes a sibling temp file (0600), syncs it and renames it over the target, so a reader never
// sees a half-written configuration and a crash leaves the old file intact.
Outcome<void> replace_file(const fs::path& path, std::string_view content) {
    const auto failure = [&](const std::string& why) {
        return std::unexpected(fmt::format("Cannot write {}: {}", display(path), why));
    };
    // Keep a symlinked configuration (dotfile repositories) a symlink: replace what it points to.
    fs::path target = path;
    std::error_code ec;
    if (fs::is_symlink(path, ec)) {
        if (auto resolved = fs::canonical(path, ec); !ec) target = resolved;
    }
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // The temp file shares the target's directory because rename cannot cross file systems. For
    // "conf/config.toml" the template is "conf/.config.toml.tmp-XXXXXX"; mkstemp fills in the X's
    // in place, so temp then holds the real name.
    std::string temp = (dir / ("." + target.filename().string() + ".tmp-XXXXXX")).string();

    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return failure(os_error(errno));
    // errno is passed by value, so close and unlink cannot change the reported error.
    const auto abandon = [&](int err) {
        ::close(fd);
        ::unlink(temp.c_str());
        return failure(os_error(err));
    };
    if (::fchmod(fd, 0600) != 0) return abandon(errno);
    if (auto w = write_all(fd, content); !w) {
        ::close(fd);
        ::unlink(temp.c_str());
        return failure(w.error());
    }
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete content.
    if (::fsync(fd) != 0) return abandon(errno);
    // A failed close does not go through abandon, which would close the descriptor a second time.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return failure(os_error(err));
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return failure(os_error(err));
    }
    // Make the rename itself durable.
    if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    // A failed directory sync is not reported, since the new content is already in place.
    return {};
}

Outcome<AppConfig> AppConfig::load(const fs::path& path) { return load(path, process_env); }

// The error is both logged and returned.
Outcome<AppConfig> AppConfig::load(const fs::path& path, const EnvLookup& env) {
    auto config = load_file(path, env);
    if (!config) {
        kLog.with(log::Level::error, "Configuration could not be loaded; the file is left unchanged",
                  {{"path", display(path)}, {"error", config.error()}});
    }
    return config;
}

// Validation runs first, so a refused record creates no directories. A record obtained from load
// carries its environment overrides like any other value, and saving passes them on to the file.
Outcome<void> AppConfig::save(const fs::path& path) const {
    if (auto valid = validate(); !valid) return valid;
    return write_config_file(*this, path);
}

}  // namespace velkora::config
