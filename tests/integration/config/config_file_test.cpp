/*
 * Checks how the configuration is loaded from and saved to a real file, including permissions,
 * symlinks, environment overrides and exact error texts. Each test that touches files works in its
 * own TempDir, writes with spit or save, loads, and compares the result or the bytes left on disk.
 * Tests pass no_env to load so that variables of the machine cannot change the outcome; those
 * about the environment set it through ScopedEnv instead. A rule that recurs is that a failed load
 * or save leaves the existing file byte for byte as it was.
 */
#include "config/app_config.hpp"
#include "shared/logging/log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

using namespace velkora::config;
namespace fs = std::filesystem;

namespace {

// Owns one freshly made directory and removes it with its contents on scope exit. A copy would
// remove the same directory a second time, so it is used as a local and not passed around.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six X in place, so the pattern must be a writable string, and
        // afterwards it holds the real path.
        std::string templ = (fs::temp_directory_path() / "velkora-config-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = templ;
    }
    ~TempDir() {
        // The error_code overloads keep the destructor from throwing, at the price of ignoring a
        // failed cleanup.
        std::error_code ec;
        // Gives the owner access to the top directory again so it can be emptied. This is not
        // recursive: a test that locks a subdirectory has to unlock it itself.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Sets (or unsets) one variable for the scope and restores the previous state.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied before the variable changes, because the pointer from getenv may
        // not survive setenv.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Two scopes on the same variable unwind in reverse order, so the inner one restores what the
    // outer one set and the outer one restores the original.
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

private:
    std::string name_;
    // Empty when the variable was not set, which is different from being set to an empty string;
    // the destructor then unsets it.
    std::optional<std::string> old_;
};

// A lookup that reports every variable as unset.
EnvLookup no_env() {
    return [](const char*) -> std::optional<std::string> { return std::nullopt; };
}

// A file that cannot be opened reads as an empty string and not as an error.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const fs::path& p, std::string_view text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// Keeps the permission bits and drops the file type, so a regular file with mode 0600 gives 0600.
// If stat fails, the zeroed struct makes the result 0.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Differs from the defaults, so a load that fell back to them would be noticed, yet passes
// validation: the secret has 25 characters where 16 are required.
AppConfig valid_custom() {
    AppConfig c;
    c.security.jwt_secret = "a-secret-of-enough-length";
    c.server.api_port = 8181;
    c.cors.allowed_origins = {"http://a", "http://b"};
    return c;
}

}  // namespace

TEST(ConfigFile, MissingFileIsCreatedWithDefaultsPrivately) {
    TempDir tmp;
    const fs::path path = tmp.path() / "velkora-csms" / "config.toml";
    auto loaded = AppConfig::load(path, no_env());
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, AppConfig::defaults());

    // The comparison is byte for byte, so a change to the header or to the serializer's layout
    // shows up here.
    EXPECT_EQ(slurp(path), std::string(file_header()) + to_toml(AppConfig::defaults()).value());
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(mode_of(path.parent_path()), 0700u);

    // The header-only file and the written file both load as the defaults.
    EXPECT_EQ(AppConfig::load(path, no_env()).value(), AppConfig::defaults());
    spit(path, file_header());
    EXPECT_EQ(AppConfig::load(path, no_env()).value(), AppConfig::defaults());
}

TEST(ConfigFile, OverridesApplyButAreNeverWrittenBack) {
    TempDir tmp;
    const fs::path path = tmp.path() / "config.toml";
    // The leading plus sign is accepted and gives 8081, while the leading blank below makes that
    // override ignored, leaving the default 9000.
    ScopedEnv api("OCPP_API_PORT", "+8081");
    ScopedEnv ws("OCPP_WS_PORT", " 9100");  // refused: leading blank
    ScopedEnv secret("OCPP_JWT_SECRET", "an-environment-secret");
    // Called without a lookup, load reads the process environment, which is why the ScopedEnv
    // objects must already be in place.
    auto loaded = AppConfig::load(path);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->server.api_port, 8081);
    EXPECT_EQ(loaded->server.ws_port, 9000);
    EXPECT_EQ(loaded->security.jwt_secret, "an-environment-secret");
    // This load created the file, so defaults in it show that the overrides reached the returned
    // record but not the disk.
    EXPECT_EQ(from_toml(slurp(path)).value(), AppConfig::defaults());
}

TEST(ConfigFile, SaveThenLoadGivesTheSameRecord) {
    TempDir tmp;
    const fs::path path = tmp.path() / "a" / "b" / "config.toml";
    const AppConfig c = valid_custom();
    ASSERT_TRUE(c.save(path));
    EXPECT_EQ(AppConfig::load(path, no_env()).value(), c);
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(mode_of(tmp.path() / "a"), 0700u);

    // Replacing keeps mode 0600 even for a file that was world-readable, and leaves no temp file.
    ::chmod(path.c_str(), 0644);
    ASSERT_TRUE(AppConfig::defaults().save(path));
    EXPECT_EQ(mode_of(path), 0600u);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path.parent_path())) names.push_back(e.path().filename());
    // A directory holding just this one entry shows that no temporary file was left beside it.
    EXPECT_EQ(names, std::vector<std::string>{"config.toml"});
}

TEST(ConfigFile, SaveThroughASymlinkReplacesItsTarget) {
    TempDir tmp;
    const fs::path real = tmp.path() / "real.toml";
    const fs::path link = tmp.path() / "config.toml";
    ASSERT_TRUE(AppConfig::defaults().save(real));
    fs::create_symlink(real, link);
    ASSERT_TRUE(valid_custom().save(link));
    // Had the save put a regular file in place of the link, this would fail and real.toml would
    // still hold the defaults.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(AppConfig::load(real, no_env()).value(), valid_custom());
}

TEST(ConfigFile, SaveRefusesAnInvalidConfigurationAndKeepsTheFile) {
    TempDir tmp;
    const fs::path path = tmp.path() / "config.toml";
    ASSERT_TRUE(valid_custom().save(path));
    const std::string before = slurp(path);

    AppConfig bad = valid_custom();
    bad.server.heartbeat_interval = 5;
    auto r = bad.save(path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Configuration validation failed:\n  • Heartbeat interval (5) must be at least 10 seconds");
    EXPECT_EQ(slurp(path), before);

    AppConfig huge = valid_custom();
    // TOML integers are signed 64-bit, so 18446744073709551615 cannot be written, although it
    // meets the minimum for the timeout. The failure comes from serializing, and it too must
    // happen before the file is touched.
    huge.server.shutdown_timeout = UINT64_MAX;
    EXPECT_EQ(huge.save(path).error().rfind("Serialization error: ", 0), 0u);
    EXPECT_EQ(slurp(path), before);
}

TEST(ConfigFile, AFileThatFailsToLoadIsLoggedAndNeverOverwritten) {
    TempDir tmp;
    const fs::path path = tmp.path() / "config.toml";
    struct Case {
        const char* text;
        std::string error;
    };
    // Column 12 in the first case is where the value starts, after the 11 characters of "api_port
    // = ". Validation collects its complaints instead of stopping at the first, so three bad
    // settings give three bullets in a fixed order. The last expected text breaks off after
    // "column " because only a prefix is compared.
    const Case cases[] = {
        {"[server]\napi_port = 'x'\n",
         "Invalid TOML in " + path.string() +
             ": TOML parse error at line 2, column 12, key `server.api_port`: invalid type: string \"x\", expected "
             "u16"},
        {"[server]\napi_port = 9000\nws_port = 9000\n",
         "Configuration validation failed:\n  • API port (9000) and WebSocket port (9000) must be different when "
         "bound to the same host"},
        {"[server]\nheartbeat_interval = 5\nshutdown_timeout = 1\n[security]\njwt_expiration_hours = 0\n",
         "Configuration validation failed:\n"
         "  • Heartbeat interval (5) must be at least 10 seconds\n"
         "  • Shutdown timeout (1) must be at least 5 seconds\n"
         "  • JWT expiration (0 hours) must be between 1 and 720"},
        {"[security]\njwt_secret = '123456789012345'\n",
         "Configuration validation failed:\n  • JWT secret must be at least 16 characters (got 15)"},
        {"[database]\ndriver = 'postgres'\n[database.postgres]\npassword = 'pw'\n[security]\n"
         "jwt_secret = '123456789012345'\n",
         "Configuration validation failed:\n"
         "  • JWT secret must be at least 16 characters (got 15)\n"
         "  • Database driver 'postgres' is not supported: this system stores its data in SQLite. "
         "Set [database].driver = \"sqlite\""},
        {"bad = \xff\n", "Cannot read " + path.string() + ": stream did not contain valid UTF-8"},
        {"[server\n", "Invalid TOML in " + path.string() + ": TOML parse error at line 1, column "},
    };
    for (const auto& c : cases) {
        spit(path, c.text);
        // A new capture per case, so the error line must come from this load and not from an
        // earlier one.
        velkora::log::Capture capture;
        auto loaded = AppConfig::load(path, no_env());
        ASSERT_FALSE(loaded) << c.text;
        EXPECT_EQ(loaded.error().substr(0, c.error.size()), c.error) << c.text;
        EXPECT_TRUE(capture.contains(velkora::log::Level::error, "Configuration could not be loaded")) << c.text;
        // Defaults are written when the file is missing; a file that exists but cannot be used
        // keeps its content.
        EXPECT_EQ(slurp(path), c.text);
    }
}

TEST(ConfigFile, FileSystemFailureTexts) {
    TempDir tmp;
    const fs::path file = tmp.path() / "plain";
    spit(file, "x");

    // Below a regular file: the directory cannot be created, by save and by the load of a missing file.
    const fs::path below = file / "sub" / "config.toml";
    const std::string dirs = "Cannot create dirs " + (file / "sub").string() + ": Not a directory";
    EXPECT_EQ(valid_custom().save(below).error(), dirs);
    EXPECT_EQ(AppConfig::load(below, no_env()).error(), dirs);

    // A directory in place of the file cannot be read.
    const fs::path dir = tmp.path() / "dir.toml";
    fs::create_directory(dir);
    EXPECT_EQ(AppConfig::load(dir, no_env()).error(), "Cannot read " + dir.string() + ": Is a directory");

    // A path the system cannot resolve may hide an existing file: refuse, write nothing.
    const fs::path loop = tmp.path() / "loop";
    // The link points at itself, so resolving any path below it fails with ELOOP, which is not the
    // same as "does not exist".
    fs::create_directory_symlink(loop, loop);
    EXPECT_EQ(AppConfig::load(loop / "config.toml", no_env()).error(),
              "Cannot read " + (loop / "config.toml").string() + ": Too many levels of symbolic links");
    EXPECT_TRUE(fs::is_symlink(loop));

    // Root is not held back by permission bits, so these two cases would not fail as expected
    // there.
    if (::geteuid() != 0) {
        // A directory that cannot be searched may hide an existing file: refuse, write nothing.
        const fs::path locked = tmp.path() / "locked";
        fs::create_directory(locked);
        // Written before the directory is locked, since afterwards nothing inside can be reached.
        spit(locked / "config.toml", "[server]\n");
        ::chmod(locked.c_str(), 0);
        const fs::path hidden = locked / "config.toml";
        EXPECT_EQ(AppConfig::load(hidden, no_env()).error(), "Cannot read " + hidden.string() + ": Permission denied");
        ::chmod(locked.c_str(), 0700);
        // Needs the mode restored on the line before, as does the removal of the temp directory.
        EXPECT_EQ(slurp(hidden), "[server]\n");

        // A directory that cannot be written: the save fails and names the path.
        const fs::path readonly = tmp.path() / "ro";
        // Mode 0500 still allows reading and searching, so looking the path up works and it is the
        // write that fails.
        fs::create_directory(readonly);
        ::chmod(readonly.c_str(), 0500);
        EXPECT_EQ(valid_custom().save(readonly / "config.toml").error(),
                  "Cannot write " + (readonly / "config.toml").string() + ": Permission denied");
        ::chmod(readonly.c_str(), 0700);
    }
}

TEST(ConfigFile, DefaultPathUsesTheProcessEnvironment) {
    ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg-test");
    EXPECT_EQ(default_config_path(), fs::path("/xdg-test/velkora-csms/config.toml"));
    // With XDG_CONFIG_HOME unset, the path falls back to .config below HOME.
    ScopedEnv unset("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", "/home/op");
    EXPECT_EQ(default_config_path(), fs::path("/home/op/.config/velkora-csms/config.toml"));
}
