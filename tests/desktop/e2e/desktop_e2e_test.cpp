// The desktop binaries as the operator runs them, under Xvfb with a D-Bus session: start-up and
// stop lines, the page bridge driven by a real page, the asset rules through the web view, a
// screenshot of the window, and closing the window with and without a tray (no library, or nothing
// on the desktop that shows tray icons).
#include "config/app_config.hpp"
#include "e2e/tray_hosts.hpp"
#include "e2e/x_windows.hpp"
#include "stub/https_stub.hpp"
#include "support/free_port.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace velkora::desktop::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// One child process with its own home and XDG directories; stdout and stderr are read as lines.
class App {
public:
    App(const fs::path& home, std::vector<std::string> argv, std::vector<std::pair<std::string, std::string>> env = {}) {
        int pipe_fds[2];
        if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(pipe_fds[1], 1);
            ::dup2(pipe_fds[1], 2);
            ::close(pipe_fds[0]);
            ::close(pipe_fds[1]);
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
            ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
            ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
            ::setenv("VELKORA_LOG", "info", 1);
            ::unsetenv("OCPP_API_PORT");
            ::unsetenv("OCPP_WS_PORT");
            for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(pipe_fds[1]);
        reader_ = std::thread([this, fd = pipe_fds[0]] {
            std::string pending;
            char buffer[4096];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
                pending.append(buffer, static_cast<std::size_t>(n));
                for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
                    std::lock_guard lock(mutex_);
                    lines_.push_back(pending.substr(0, end));
                    changed_.notify_all();
                }
            }
            ::close(fd);
        });
    }
    ~App() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable()) reader_.join();
    }

    // Waits until a line contains `text`; false on timeout.
    bool wait_for(std::string_view text, std::chrono::seconds timeout = 60s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            for (const auto& line : lines_)
                if (line.find(text) != std::string::npos) return true;
            return false;
        });
    }

    // Sends SIGTERM and waits for the exit status (-1 when it does not end in time).
    int terminate(std::chrono::seconds timeout = 30s) {
        ::kill(pid_, SIGTERM);
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                reader_.join();
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

    // Waits for the process to end by itself (SIGTERM after the timeout).
    int terminate_after_exit(std::chrono::seconds timeout = 30s) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                reader_.join();
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return terminate();
    }

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// Asserts that lines containing these texts appear in this order.
void expect_in_order(const std::vector<std::string>& lines, const std::vector<std::string>& texts) {
    std::size_t at = 0;
    for (const auto& text : texts) {
        while (at < lines.size() && lines[at].find(text) == std::string::npos) ++at;
        ASSERT_LT(at, lines.size()) << "missing, or out of order: " << text;
        ++at;
    }
}

// Polls the X server until the process shows `count` top-level windows; false on timeout.
bool wait_for_shown_windows(pid_t pid, std::size_t count, std::chrono::seconds timeout = 30s) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (shown_windows(pid).size() != count) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

bool contains_line(const std::vector<std::string>& lines, std::string_view text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// Width and height from a PNG file's header; zeros when it cannot be read.
std::pair<int, int> png_size(const fs::path& file) {
    std::ifstream png(file, std::ios::binary);
    unsigned char header[24] = {};
    png.read(reinterpret_cast<char*>(header), sizeof header);
    if (!png) return {0, 0};
    const auto be32 = [&](int at) { return header[at] << 24 | header[at + 1] << 16 | header[at + 2] << 8 | header[at + 3]; };
    return {be32(16), be32(20)};
}

// Reads the page's report lines into a map by name.
std::map<std::string, Json> page_results(const std::vector<std::string>& lines) {
    std::map<std::string, Json> results;
    for (const auto& line : lines) {
        const auto at = line.find("VELKORA-TEST {");
        if (at == std::string::npos) continue;
        auto entry = Json::parse(line.substr(at + 13));
        results[entry["name"]] = entry["value"];
    }
    return results;
}

// A page script of this directory with `preamble` and the shared helpers in front, written into `home`.
fs::path page_script(const fs::path& home, const std::string& name, const std::string& preamble) {
    std::ifstream helpers(fs::path(VELKORA_DESKTOP_E2E_DIR) / "page_helpers.js");
    std::ifstream source(fs::path(VELKORA_DESKTOP_E2E_DIR) / name);
    std::stringstream script;
    script << preamble << "\n" << helpers.rdbuf() << "\n" << source.rdbuf();
    const auto path = home / name;
    std::ofstream(path) << script.str();
    return path;
}

fs::path start_failure_script(const fs::path& home, const Json& scenario) {
    return page_script(home, "start_failure.js", "const SCENARIO = " + scenario.dump() + ";");
}

// A screenshot of the app's shown window, taken now, as a test artifact.
void capture(const App& app, const fs::path& shot) {
    fs::create_directories(shot.parent_path());
    fs::remove(shot);
    const auto windows = shown_windows(app.pid());
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_TRUE(capture_window(windows.front(), shot.string())) << shot;
}

class DesktopE2E : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "velkora-desktop-e2e-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern;
        fs::create_directories(home_ / "run");
        fs::permissions(home_ / "run", fs::perms::owner_all);
        config_ = config::AppConfig::defaults();
        config_.server.api_host = "127.0.0.1";
        config_.server.ws_host = "127.0.0.1";
        config_.server.api_port = velkora::test::unused_loopback_port();
        config_.server.ws_port = velkora::test::unused_loopback_port();
        config_path_ = home_ / "config" / "velkora-csms" / "config.toml";
        ASSERT_TRUE(config_.save(config_path_));
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(home_, ec);
    }

    fs::path home_;
    fs::path config_path_;
    config::AppConfig config_;
};

TEST_F(DesktopE2E, TheAppStartsItsServerAndStopsInOrderOnASignal) {
    StatusNotifierWatcher host(true);
    ASSERT_TRUE(host.owned());
    App app(home_, {VELKORA_AMPDECK}, {{"VELKORA_LOG", "desktop=debug"}});
    const auto started = fmt::format("[desktop] Server started (API :{}, WS :{})", config_.server.api_port,
                                     config_.server.ws_port);
    ASSERT_TRUE(app.wait_for(started)) << fmt::format("{}", fmt::join(app.lines(), "\n"));
    ASSERT_TRUE(app.wait_for("[desktop] Config: "));
    ASSERT_TRUE(app.wait_for("[desktop] Tray shows running"));
    EXPECT_EQ(app.terminate(), 0);

    const auto lines = app.lines();
    expect_in_order(lines, {"[desktop] Velkora Ampdeck started", "[desktop] Config: " + config_path_.string()});
    expect_in_order(lines, {"[desktop] Starting embedded OCPP server...",
                            "[desktop] SQLite path resolved to " + config_path_.parent_path().string() + "/./ocpp.db",
                            started});
    expect_in_order(lines, {started, "[desktop] Stopping embedded OCPP server...",
                            "🛑 Shutting down OCPP Central System...", "🛑 Shutdown signal triggered",
                            "⏳ Waiting for server tasks to complete...", "✅ Database connection closed",
                            "👋 Velkora CSMS shutdown complete", "[desktop] Server stopped"});
    for (const auto& line : lines) EXPECT_EQ(line.find("Auto-start failed"), std::string::npos) << line;
    // The tray is built while the auto-start holds the controller, then refreshed by it.
    expect_in_order(lines, {"[desktop] Tray shows stopped", "[desktop] Velkora Ampdeck started", started,
                            "[desktop] Tray shows running", "[desktop] Stopping embedded OCPP server..."});
}

// Either port taken: the app runs on with the server stopped, says which listener failed and
// why, and brings its window forward to show it.
TEST_F(DesktopE2E, AFailedAutoStartLeavesTheAppRunningWithTheServerStopped) {
    for (const bool station_port : {false, true}) {
        SCOPED_TRACE(station_port ? "station port taken" : "API port taken");
        const auto port = station_port ? config_.server.ws_port : config_.server.api_port;
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::make_address("127.0.0.1"), port});
        StatusNotifierWatcher host(true);
        ASSERT_TRUE(host.owned());
        App app(home_, {VELKORA_AMPDECK}, {{"VELKORA_LOG", "desktop=debug"}});
        const auto failed = fmt::format(
            "[desktop] Auto-start failed: Не удалось запустить сервер: Failed to bind {} listener on 127.0.0.1:{}: "
            "Address already in use",
            station_port ? "WebSocket" : "REST API", port);
        ASSERT_TRUE(app.wait_for(failed)) << fmt::format("{}", fmt::join(app.lines(), "\n"));
        ASSERT_TRUE(app.wait_for("[desktop] Config: "));
        EXPECT_TRUE(wait_for_shown_windows(app.pid(), 1));
        // The auto-start's own refresh follows its failure.
        for (int i = 0; i < 100; ++i) {
            const auto lines = app.lines();
            if (std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
                    return l.find("[desktop] Tray shows stopped") != std::string::npos;
                }) >= 2)
                break;
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(app.terminate(), 0);
        const auto lines = app.lines();
        expect_in_order(lines, {"[desktop] Tray shows stopped", failed, "[desktop] Tray shows stopped"});
        EXPECT_FALSE(contains_line(lines, "[desktop] Server started"));
        EXPECT_FALSE(contains_line(lines, "[desktop] Tray shows running"));
        EXPECT_FALSE(contains_line(lines, "[desktop] Stopping embedded OCPP server..."));
    }
}

std::string file_bytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return std::move(bytes).str();
}

bool overlap(const Json& a, const Json& b) {
    return a["left"].get<double>() < b["right"].get<double>() && b["left"].get<double>() < a["right"].get<double>() &&
           a["top"].get<double>() < b["bottom"].get<double>() && b["top"].get<double>() < a["bottom"].get<double>();
}

// The failure as the operator meets it in the window: the settings page saves a station port
// that another program holds. The restart fails, the previous file comes back and the server runs
// again on it; the page says so in its own language, in a toast clear of the form's buttons, its
// form shows the previous settings again, and the log has the failed start as an error.
TEST_F(DesktopE2E, ASavedStationPortThatIsTakenBringsThePreviousSettingsBackRunning) {
    config_.admin.password = "desktop-e2e-admin-pw";
    ASSERT_TRUE(config_.save(config_path_));
    const auto before = file_bytes(config_path_);
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const auto port = taken.local_endpoint().port();
    const auto reason = fmt::format("Failed to bind WebSocket listener on 127.0.0.1:{}: Address already in use", port);
    struct Case {
        std::string lang;
        Json texts;
        std::string toast;
    };
    const std::vector<Case> cases{
        {"en",
         {{"running", "Running"}, {"save", "Save & Restart"}, {"reset", "Reset"},
          {"success", "Settings saved, server restarted"}},
         "Error: The server did not start with the new settings: " + reason +
             ". The previous settings are restored and the server runs with them."},
        {"ru",
         {{"running", "Работает"}, {"save", "Сохранить и перезапустить"}, {"reset", "Сбросить"},
          {"success", "Настройки сохранены, сервер перезапущен"}},
         "Ошибка: Сервер не запустился с новыми настройками: " + reason +
             ". Прежние настройки восстановлены, сервер работает с ними."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        const auto script = start_failure_script(
            home_, Json{{"kind", "settings"},
                        {"admin", {{"username", config_.admin.username}, {"password", config_.admin.password}}},
                        {"taken", port}, {"lang", c.lang}, {"texts", c.texts}});
        StatusNotifierWatcher host(true);
        ASSERT_TRUE(host.owned());
        App app(home_, {VELKORA_TEST_SHELL, "--show", "--page", "/settings", "--page-script", script.string()},
                {{"VELKORA_LOG", "desktop=debug"}});
        ASSERT_TRUE(app.wait_for("VELKORA-TEST-SHOT settings", 150s)) << fmt::format("{}", fmt::join(app.lines(), "\n"));
        capture(app, fs::path(VELKORA_ARTIFACTS) / ("desktop-settings-save-failure-" + c.lang + ".png"));
        ASSERT_TRUE(app.wait_for("VELKORA-TEST-DONE", 90s)) << fmt::format("{}", fmt::join(app.lines(), "\n"));
        EXPECT_EQ(file_bytes(config_path_), before);
        EXPECT_EQ(app.terminate(), 0);

        auto results = page_results(app.lines());
        ASSERT_FALSE(results.contains("failure")) << results["failure"];
        const auto& seen = results["settings"];
        EXPECT_EQ(seen["toast"]["type"], "error") << seen.dump();
        EXPECT_EQ(seen["toast"]["text"], c.toast);
        for (const auto& button : seen["buttons"]) EXPECT_FALSE(overlap(seen["toast"]["box"], button)) << seen.dump();
        EXPECT_EQ(seen["status"]["running"], true);
        EXPECT_EQ(seen["status"]["ws_port"], config_.server.ws_port);
        EXPECT_EQ(seen["ws_port_field"], std::to_string(config_.server.ws_port));
        EXPECT_EQ(seen["notice"], nullptr);
        EXPECT_EQ(seen["running_shown"], true);
        EXPECT_EQ(seen["success_shown"], false);
        const auto lines = app.lines();
        expect_in_order(lines, {"[desktop] Tray shows running", "[desktop] Config saved to ",
                                "error desktop: [desktop] Server did not start with the saved config: "
                                "Не удалось запустить сервер: " + reason,
                                "[desktop] Previous config restored to " + config_path_.string(),
                                "[desktop] Tray shows running"});
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.find("[desktop] Server started (") != std::string::npos; }),
                  2);
        // The next run starts from a fresh page.
        fs::remove_all(home_ / "data");
        fs::remove_all(home_ / "cache");
    }
}

// A file that exists but does not load never starts the server on the defaults: the window
// shows the file's path and every problem; once the file is mended, the window's retry starts
// the server on it.
TEST_F(DesktopE2E, AFileThatDoesNotLoadKeepsTheServerStoppedUntilTheWindowsRetry) {
    std::ofstream(config_path_) << fmt::format(
        "[server]\napi_host = \"127.0.0.1\"\napi_port = {}\nws_host = \"127.0.0.1\"\nws_port = {}\n"
        "heartbeat_interval = 5\nshutdown_timeout = 1\n\n[security]\njwt_secret = \"the-file-s-own-signing-phrase\"\n\n"
        "[ws_auth]\nmode = \"basic\"\n",
        config_.server.api_port, config_.server.ws_port);
    const auto script = start_failure_script(home_, Json{{"kind", "config"}});
    App app(home_, {VELKORA_TEST_SHELL, "--page-script", script.string()},
            {{"VELKORA_TRAY_LIBRARY", "libvelkora-missing-indicator.so.1"}, {"VELKORA_LOG", "desktop=debug"}});
    ASSERT_TRUE(app.wait_for("VELKORA-TEST-SHOT shown", 90s)) << fmt::format("{}", fmt::join(app.lines(), "\n"));
    capture(app, fs::path(VELKORA_ARTIFACTS) / "desktop-start-failure-config.png");
    for (const auto port : {config_.server.api_port, config_.server.ws_port}) {
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket probe(io);
        boost::system::error_code ec;
        probe.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
        EXPECT_TRUE(ec) << "port " << port << " accepts";
    }

    ASSERT_TRUE(config_.save(config_path_));
    ASSERT_TRUE(app.wait_for("VELKORA-TEST-SHOT recovered", 150s)) << fmt::format("{}", fmt::join(app.lines(), "\n"));
    capture(app, fs::path(VELKORA_ARTIFACTS) / "desktop-start-failure-config-mended.png");
    ASSERT_TRUE(app.wait_for("VELKORA-TEST-DONE"));
    ASSERT_TRUE(request_close(shown_windows(app.pid()).at(0)));
    EXPECT_EQ(app.terminate_after_exit(), 0);

    auto results = page_results(app.lines());
    ASSERT_FALSE(results.contains("failure")) << results["failure"];
    EXPECT_EQ(results["shown"]["title"], "Сервер не запустился");
    EXPECT_EQ(results["shown"]["notice"], "Не удалось запустить сервер: не загружен файл конфигурации " +
                                              config_path_.string() +
                                              "\nConfiguration validation failed:"
                                              "\n  • Heartbeat interval (5) must be at least 10 seconds"
                                              "\n  • Shutdown timeout (1) must be at least 5 seconds");
    EXPECT_EQ(results["recovered"]["running"], true);
    EXPECT_EQ(results["recovered"]["start_error"], nullptr);
    EXPECT_EQ(results["recovered"]["notice"], false);
    EXPECT_GE(results["recovered"]["retries"], 1);

    const auto lines = app.lines();
    const auto started = fmt::format("[desktop] Server started (API :{}, WS :{})", config_.server.api_port,
                                     config_.server.ws_port);
    expect_in_order(lines, {"[desktop] Auto-start failed: Не удалось запустить сервер: не загружен файл конфигурации",
                            started, "[desktop] Window closed without a tray; quitting", "[desktop] Server stopped"});
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("Starting Velkora CSMS...") != std::string::npos; }),
              1);
}

TEST_F(DesktopE2E, ThePageCallsTheDesktopCommandsThroughTheBridge) {
    // The system browser is a stand-in that notes the address it was asked to open.
    const auto bin = home_ / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$@\" > \"" << (home_ / "opened").string() << "\"\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");

    App app(home_, {VELKORA_TEST_SHELL, "--page", "/bridge-test/index.html", "--click", "settings", "--click",
                    "open_swagger", "--click", "status"},
            {{"PATH", path}});
    ASSERT_TRUE(app.wait_for("VELKORA-TEST-DONE", 90s)) << fmt::format("{}", fmt::join(app.lines(), "\n"));
    // The page ends the application itself through the process plugin, after the ordered stop.
    EXPECT_EQ(app.terminate_after_exit(), 3);
    expect_in_order(app.lines(), {"VELKORA-TEST-DONE", "[desktop] Stopping embedded OCPP server...",
                                  "[desktop] Server stopped"});
    std::ifstream opened(home_ / "opened");
    std::string address;
    std::getline(opened, address);
    EXPECT_EQ(address, fmt::format("http://127.0.0.1:{}/docs/", config_.server.api_port));

    auto results = page_results(app.lines());
    ASSERT_FALSE(results.contains("failure")) << results["failure"];
    const auto reject = [](std::string text) { return Json{{"ok", false}, {"type", "string"}, {"value", text}}; };
    const auto resolve = [](Json value) { return Json{{"ok", true}, {"value", value}}; };

    EXPECT_EQ(results["bridge"]["keys"],
              Json::parse(R"(["checkUpdate","downloadAndInstall","invoke","listen","relaunch"])"));
    EXPECT_EQ(results["server_status"], (Json{{"running", true}, {"api_port", config_.server.api_port},
                                              {"ws_port", config_.server.ws_port},
                                              {"config_path", config_path_.string()}, {"start_error", nullptr}}));
    EXPECT_EQ(results["get_config"]["value"]["server"]["api_port"], config_.server.api_port);
    EXPECT_EQ(results["get_config"]["value"]["database"]["sqlite"]["path"],
              config_path_.parent_path().string() + "/./ocpp.db");
    EXPECT_EQ(results["get_config_path"], resolve(config_path_.string()));
    EXPECT_EQ(results["storage"], R"({"language":"uz"})");
    EXPECT_EQ(results["unknown"], reject("Command Server_Status not found"));
    EXPECT_EQ(results["save_config_no_args"],
              reject("invalid argument `config` of command `save_config`: the argument is missing"));
    EXPECT_EQ(results["server_start_again"], reject("Сервер уже запущен"));
    EXPECT_EQ(results["acl_denied"], reject("plugin:window|show not allowed by ACL"));
    EXPECT_EQ(results["acl_granted"], resolve(nullptr));
    EXPECT_EQ(results["local_api"], resolve(200));
    EXPECT_EQ(results["remote_blocked"]["ok"], false);

    struct AssetCase {
        std::string path;
        std::string type;
        bool entry;  // the dashboard's entry page rather than the test page
    };
    for (const auto& c : std::vector<AssetCase>{{"/", "text/html", true},
                                                {"/charge-points", "text/html", true},
                                                {"/settings", "text/html", true},
                                                {"/assets/", "text/html", true},
                                                {"/bridge-test", "text/html", false},
                                                {"/bridge-test/index", "text/html", false},
                                                {"/bridge-test/assets/te%73t.js?x=1", "text/javascript", false}}) {
        SCOPED_TRACE(c.path);
        const auto& got = results["asset " + c.path];
        EXPECT_EQ(got["status"], 200);
        EXPECT_EQ(got["type"], c.type);
        EXPECT_EQ(got["acao"], "velkora://localhost");
        EXPECT_TRUE(got["csp"].get<std::string>().starts_with("default-src 'self';"));
        if (c.type == "text/html") {
            EXPECT_EQ(got["entry"], c.entry);
        }
    }

    for (const auto* name : {"save_and_restart", "server_restart", "server_stop", "server_start"})
        EXPECT_EQ(results[name], resolve(nullptr)) << name;
    EXPECT_EQ(results["stopped_status"]["value"]["running"], false);
    EXPECT_EQ(results["started_status"]["value"]["running"], true);
    EXPECT_EQ(results["navigations"], Json::parse(R"(["/settings"])"));
}

TEST_F(DesktopE2E, APriceTypedInTheDashboardIsStoredAsTyped) {
    // The dashboard in WebKitGTK, in Russian (with Russian number forms where the system has that
    // locale, else the C locale's "1,500.50"): the page script types each price into the
    // connector's dialog and reports what it saw and what the server stored.
    config_.admin.username = "admin";
    config_.admin.password = "desktop-e2e-admin-pw";
    ASSERT_TRUE(config_.save(config_path_));
    const auto script_path = page_script(
        home_, "dashboard_price.js",
        "const ADMIN = " + Json{{"username", config_.admin.username}, {"password", config_.admin.password}}.dump() + ";");

    App app(home_, {VELKORA_TEST_SHELL, "--page", "/charge-points", "--page-script", script_path.string()},
            {{"LANG", "ru_RU.UTF-8"}});
    ASSERT_TRUE(app.wait_for("VELKORA-TEST-DONE", 150s)) << fmt::format("{}", fmt::join(app.lines(), "\n"));
    EXPECT_EQ(app.terminate(), 0);
    auto results = page_results(app.lines());
    ASSERT_FALSE(results.contains("failure")) << results["failure"];
    EXPECT_EQ(results["setup"]["login"], 200);
    EXPECT_EQ(results["setup"]["station"], 201);

    struct Case {
        std::string typed;
        std::int64_t stored;  // minor units; 777 is the price before the case
        std::string alert;    // the field's error, empty when it is stored
    };
    const std::vector<Case> cases{{"1500,5", 150050, ""},  {"1 500,50", 150050, ""}, {"1500.5", 150050, ""},
                                  {"0,01", 1, ""},         {"abc", 777, "Введите число, например "},
                                  {"", 777, "Введите цену"}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const auto& got = results[fmt::format("case {}", i)];
        SCOPED_TRACE(fmt::format("{:?} in {}: {}", c.typed, results["setup"].dump(), got.dump()));
        EXPECT_EQ(got["typed"], c.typed);
        EXPECT_EQ(got["stored"], c.stored);
        if (c.alert.empty()) {
            EXPECT_EQ(got["toast"]["type"], "success");
            EXPECT_EQ(got["toast"]["text"], "Цена обновлена");
            EXPECT_EQ(got["puts"], 1);
        } else {
            EXPECT_TRUE(got["alert"].get<std::string>().starts_with(c.alert));
            EXPECT_TRUE(got["toast"].is_null());
            EXPECT_EQ(got["puts"], 0);
            EXPECT_EQ(got["field"], c.typed);  // the text stays as typed, to correct
        }
    }
}

TEST_F(DesktopE2E, ThePageUpdatesTheAppFromAnHttpsUpdateServer) {
    const auto keys = home_ / "keys";
    fs::create_directories(keys);
    ASSERT_TRUE(test::make_update_keys(keys));
    test::HttpsStub server(keys / "cert.pem", keys / "key.pem");
    const std::string build = std::string("\x7f" "ELF") + std::string(300000, 'b');
    std::ofstream(keys / "ampdeck-0.2.0", std::ios::binary) << build;
    const auto signature = test::sign_update(keys, keys / "ampdeck-0.2.0");
    server.set("/files/ampdeck-0.2.0", {200, build});
    server.set("/u/linux-x86_64/v0.1.0",
               {200, Json{{"version", "v0.2.0"},
                          {"notes", "Faster start"},
                          {"pub_date", "2026-12-01T10:00:00Z"},
                          {"platforms", {{"linux-x86_64", {{"url", server.origin() + "/files/ampdeck-0.2.0"},
                                                           {"signature", signature}}}}}}
                         .dump()});
    const auto installed = home_ / "installed-ampdeck";
    std::ofstream(installed, std::ios::binary) << "\x7f" "ELF old";

    App app(home_, {VELKORA_TEST_SHELL, "--page", "/bridge-test/update.html", "--update-endpoint",
                    server.origin() + "/u/{{target}}-{{arch}}/v{{current_version}}", "--update-ca",
                    (keys / "cert.pem").string(), "--update-pubkey", test::base64(test::read_file(keys / "k.pub")),
                    "--install-path", installed.string()});
    ASSERT_TRUE(app.wait_for("VELKORA-TEST-DONE", 60s)) << fmt::format("{}", fmt::join(app.lines(), "\n"));
    EXPECT_EQ(app.terminate_after_exit(), 0);
    auto results = page_results(app.lines());
    ASSERT_FALSE(results.contains("failure")) << results["failure"];
    EXPECT_EQ(results["check"], (Json{{"ok", true},
                                      {"value", {{"version", "0.2.0"}, {"body", "Faster start"},
                                                 {"date", "2026-12-01T10:00:00Z"}}}}));
    EXPECT_EQ(results["install"], (Json{{"ok", true}}));
    EXPECT_GT(results["progress"]["count"], 0);
    EXPECT_EQ(results["progress"]["last"], Json::array({build.size(), build.size()}));
    EXPECT_EQ(test::read_file(installed), build);
}

TEST_F(DesktopE2E, TheShownWindowIsCapturedAsATestArtifact) {
    fs::create_directories(VELKORA_ARTIFACTS);
    const auto shot = fs::path(VELKORA_ARTIFACTS) / "desktop-window.png";
    fs::remove(shot);
    App app(home_, {VELKORA_TEST_SHELL, "--show", "--screenshot", shot.string()});
    ASSERT_TRUE(app.wait_for("[desktop] Window screenshot", 60s)) << fmt::format("{}", fmt::join(app.lines(), "\n"));
    EXPECT_EQ(app.terminate(), 0);
    // The window opened at its stated size.
    EXPECT_EQ(png_size(shot), (std::pair{1280, 800}));
}

// A second X server with a small screen and no window manager, for the window's first size there.
// Xvfb picks a free display number and writes it to the pipe once it accepts clients.
class SmallScreen {
public:
    SmallScreen(int width, int height) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const auto fd = std::to_string(fds[1]);
            const auto screen = fmt::format("{}x{}x24", width, height);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~SmallScreen() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

TEST_F(DesktopE2E, OnAScreenSmallerThanTheWindowItOpensWithinTheScreen) {
    SmallScreen screen(1024, 768);
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    fs::create_directories(VELKORA_ARTIFACTS);
    const auto shot = fs::path(VELKORA_ARTIFACTS) / "desktop-window-1024x768.png";
    fs::remove(shot);
    App app(home_, {VELKORA_TEST_SHELL, "--show", "--screenshot", shot.string()}, {{"DISPLAY", screen.display()}});
    ASSERT_TRUE(app.wait_for("[desktop] Window screenshot", 60s)) << fmt::format("{}", fmt::join(app.lines(), "\n"));
    EXPECT_EQ(app.terminate(), 0);
    // The stated width fits; the height is the screen's, so the bottom of the page is on it.
    EXPECT_EQ(png_size(shot), (std::pair{1024, 768}));
}

// Without a tray the window comes up by itself (not --show), and closing it is the way out: the app
// ends through the ordered stop, with no signal.
void expect_window_then_ordered_quit(const fs::path& home, const config::AppConfig& config, const fs::path& shot,
                                     std::vector<std::pair<std::string, std::string>> env, const std::string& why) {
    fs::create_directories(shot.parent_path());
    fs::remove(shot);
    env.emplace_back("VELKORA_LOG", "desktop=debug");
    App app(home, {VELKORA_TEST_SHELL, "--screenshot", shot.string()}, env);
    ASSERT_TRUE(app.wait_for("[desktop] Window screenshot saved to", 60s)) << fmt::format("{}", fmt::join(app.lines(), "\n"));
    ASSERT_TRUE(wait_for_shown_windows(app.pid(), 1));
    EXPECT_EQ(png_size(shot), (std::pair{1280, 800}));
    const auto started = fmt::format("[desktop] Server started (API :{}, WS :{})", config.server.api_port,
                                     config.server.ws_port);
    ASSERT_TRUE(app.wait_for(started));

    ASSERT_TRUE(request_close(shown_windows(app.pid()).at(0)));
    // It ends by itself; a SIGTERM after the timeout would show as "Stop signal received".
    EXPECT_EQ(app.terminate_after_exit(), 0);
    const auto lines = app.lines();
    EXPECT_FALSE(contains_line(lines, "[desktop] Stop signal received"));
    EXPECT_FALSE(contains_line(lines, "[desktop] Tray shows"));
    expect_in_order(lines, {why, "[desktop] Velkora Ampdeck started", "[desktop] Window closed without a tray; quitting",
                            "[desktop] Stopping embedded OCPP server...", "👋 Velkora CSMS shutdown complete",
                            "[desktop] Server stopped"});
    expect_in_order(lines, {started, "[desktop] Window closed without a tray; quitting"});
}

constexpr const char* kNoTrayHost =
    "[desktop] No tray host on this desktop (no StatusNotifier host, no XEmbed system tray); running without a tray "
    "icon";

TEST_F(DesktopE2E, WithoutATrayLibraryTheWindowShowsAndClosingItQuitsInOrder) {
    expect_window_then_ordered_quit(home_, config_, fs::path(VELKORA_ARTIFACTS) / "desktop-window-without-tray.png",
                                    {{"VELKORA_TRAY_LIBRARY", "libvelkora-missing-indicator.so.1"}},
                                    "[desktop] No application-indicator library (libayatana-appindicator3 or "
                                    "libappindicator3); running without a tray icon");
}

// The library is there, but nothing shows its icon: a bare X server (no XEmbed tray), and either no
// StatusNotifier watcher at all or one with no host registered (GNOME without the extension).
TEST_F(DesktopE2E, WithTheLibraryButNoTrayHostTheWindowShowsAndClosingItQuitsInOrder) {
    for (const bool watcher : {false, true}) {
        SCOPED_TRACE(watcher ? "a watcher without a host" : "no watcher");
        std::optional<StatusNotifierWatcher> hostless;
        if (watcher) {
            hostless.emplace(false);
            ASSERT_TRUE(hostless->owned());
        }
        const auto shot = fs::path(VELKORA_ARTIFACTS) /
                          (watcher ? "desktop-window-watcher-without-host.png" : "desktop-window-without-tray-host.png");
        expect_window_then_ordered_quit(home_, config_, shot, {}, kNoTrayHost);
    }
}

// With something that shows tray icons the app lives on in the tray: a StatusNotifier host, or an
// XEmbed system tray that the library falls back to.
TEST_F(DesktopE2E, WithATrayClosingTheWindowHidesItAndTheAppRunsOn) {
    for (const bool xembed : {false, true}) {
        SCOPED_TRACE(xembed ? "XEmbed system tray" : "StatusNotifier host");
        std::optional<StatusNotifierWatcher> watcher;
        std::optional<XembedTray> tray;
        if (xembed) {
            tray.emplace();
            ASSERT_TRUE(tray->owned());
        } else {
            watcher.emplace(true);
            ASSERT_TRUE(watcher->owned());
        }
        App app(home_, {VELKORA_TEST_SHELL, "--show"}, {{"VELKORA_LOG", "desktop=debug"}});
        ASSERT_TRUE(app.wait_for("[desktop] Tray shows running")) << fmt::format("{}", fmt::join(app.lines(), "\n"));
        ASSERT_TRUE(wait_for_shown_windows(app.pid(), 1));
        ASSERT_TRUE(request_close(shown_windows(app.pid()).at(0)));
        ASSERT_TRUE(wait_for_shown_windows(app.pid(), 0));
        // Still running: the signal is what stops it.
        EXPECT_EQ(app.terminate(), 0);
        const auto lines = app.lines();
        EXPECT_FALSE(contains_line(lines, "[desktop] Window closed without a tray"));
        EXPECT_FALSE(contains_line(lines, "[desktop] No tray host"));
        expect_in_order(lines, {"[desktop] Tray shows running", "[desktop] Stop signal received",
                                "[desktop] Stopping embedded OCPP server...", "[desktop] Server stopped"});
    }
}

}  // namespace
}  // namespace velkora::desktop::test
