/*
 * Runs the desktop application: `run` prepares logging and GTK, builds the context and hands it to
 * an `App`, which owns the server, window, tray and updater. Callbacks from these arrive on the
 * main thread. Server work is spawned as coroutines on the runtime and updater work goes to a
 * blocking pool; both return through `post_to_main`, because the window and tray are used on the
 * main thread. Quit, signals and relaunch share one flag, so the first decides how the process
 * ends, and the server is stopped before that.
 */
#include "desktop/lib.hpp"

#include "desktop/commands.hpp"
#include "desktop/shell.hpp"
#include "desktop/tray.hpp"
#include "desktop/updater.hpp"
#include "shared/async/runtime.hpp"
#include "shared/logging/log.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

namespace velkora::desktop {

namespace asio = boost::asio;

namespace {

const log::Logger kLog("desktop");

constexpr int kFailureExit = 101;
constexpr std::size_t kStartupStack = 8 * 1024 * 1024;

// Runs `fn` on the main thread (the GTK loop), from any thread. Queued, not invoked: before the
// loop owns the context, g_main_context_invoke would run it on the calling thread.
void post_to_main(std::function<void()> fn) {
    // Inside the running loop the job is done before this call returns. On other threads, and on
    // the main thread before `gtk_main`, it waits in the queue.
    if (g_main_context_is_owner(g_main_context_default())) {
        fn();
        return;
    }
    // GLib's callback takes a plain pointer, so the function moves to the heap. The source runs
    // once, and its destroy callback then deletes the function.
    auto* job = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Runs `fn` on the main thread and resumes the calling task once it has.
asio::awaitable<void> on_main(std::function<void()> fn) {
    auto executor = co_await asio::this_coro::executor;
    // Room for one message lets the job finish before the task starts to wait: `try_send` stores
    // the signal and `async_receive` finds it. Without that room an early signal would be lost and
    // the task would not resume.
    auto done = std::make_shared<asio::experimental::concurrent_channel<void(boost::system::error_code)>>(executor, 1);
    post_to_main([fn = std::move(fn), done] {
        fn();
        done->try_send(boost::system::error_code{});
    });
    co_await done->async_receive(asio::use_awaitable);
}

std::string json_text(std::string_view s) {
    // Invalid UTF-8 is replaced by U+FFFD, where the default handler would make `dump` throw.
    return nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The executable's path, read at start-up: after an update has replaced the file, /proc/self/exe
// names the old, deleted one.
std::string executable_path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (constexpr std::string_view kDeleted = " (deleted)"; path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    return ec ? std::string("/proc/self/exe") : path;
}

// GLib, GTK and WebKit messages go to the same log as everything else.
GLogWriterOutput write_glib_log(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
    std::string_view message, domain = "glib";
    for (gsize i = 0; i < count; ++i) {
        const std::string_view key = fields[i].key;
        const auto* value = static_cast<const char*>(fields[i].value);
        // A negative length marks a NUL-terminated value; otherwise the field gives its byte count
        // and may lack a terminator.
        const auto text = fields[i].length < 0 ? std::string_view(value) : std::string_view(value, static_cast<std::size_t>(fields[i].length));
        if (key == "MESSAGE") message = text;
        else if (key == "GLIB_DOMAIN") domain = text;
    }
    log::Level mapped = log::Level::debug;
    if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) mapped = log::Level::error;
    else if (level & G_LOG_LEVEL_WARNING) mapped = log::Level::warn;
    else if (level & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) mapped = log::Level::info;
    if (log::enabled(mapped, domain)) log::write(mapped, domain, message);
    return G_LOG_WRITER_HANDLED;
}

// The command line of this process, to start it again after an update.
std::vector<std::string> own_command_line() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> args;
    for (std::size_t at = 0; at < raw.size();) {
        // Arguments end in NUL bytes, and empty ones are kept. If the last has no NUL, `end` is
        // `npos` and `substr` clips the huge length to what is left.
        const auto end = raw.find('\0', at);
        args.push_back(raw.substr(at, end - at));
        at = end == std::string::npos ? raw.size() : end + 1;
    }
    return args;
}

// The application context is built once, on a thread of its own with an 8 MiB stack.
ApplicationContext build_context_on_startup_thread(AssetTable assets) {
    // `job` lives in this stack frame while the thread writes to it, so the join must come before
    // the context is read or the function returns.
    struct Job {
        AssetTable assets;
        std::optional<ApplicationContext> context;
    } job{assets, std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kStartupStack);
    pthread_t thread;
    const int created = pthread_create(
        &thread, &attr,
        [](void* data) -> void* {
            auto* j = static_cast<Job*>(data);
            // An exception leaving a thread's start function would terminate the process. Caught
            // here, it leaves `context` empty, which is reported after the join.
            try {
                j->context = build_context(j->assets);
            } catch (...) {
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (created != 0) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        std::exit(kFailureExit);
    }
    pthread_join(thread, nullptr);
    if (!job.context) {
        std::fputs("the generated application context failed during its creation\n", stderr);
        std::exit(kFailureExit);
    }
    return std::move(*job.context);
}

class App {
public:
    // Members are initialised in declaration order, whatever the order here: `server_` needs
    // `runtime_`, and `commands_` needs both, so keep them declared that way. An updater given in
    // the options replaces the context's settings as a whole.
    App(RunOptions options, ApplicationContext context)
        : options_(std::move(options)),
          context_(std::move(context)),
          server_(EmbeddedServer::create(runtime_, options_.config_path, options_.controller)),
          updater_(options_.updater ? *options_.updater : context_.updater),
          commands_(server_, runtime_, [this] { return refresh_tray(); }) {}

    int run() {
        ShellOptions shell_options;
        shell_options.console_to_stdout = options_.console_to_stdout;
        shell_options.start_path = options_.start_path;
        shell_options.page_scripts = options_.page_scripts;
        shell_options.on_page_loaded = [this] { on_page_loaded(); };
        shell_options.on_closed = [this] { on_window_closed(); };
        // The shell must exist before `setup_hook`, which shows the window when there is no tray,
        // and before the menu actions that use it.
        shell_ = std::make_unique<Shell>(context_, shell_options, [this](PageCall call) { on_page_call(std::move(call)); });

        if (auto hooked = setup_hook(); !hooked) {
            std::fprintf(stderr, "error while running Velkora Ampdeck: %s\n", hooked.error().c_str());
            return kFailureExit;
        }
        g_unix_signal_add(SIGTERM, &App::on_signal, this);
        g_unix_signal_add(SIGINT, &App::on_signal, this);
        if (options_.show_window) handle_tray_menu("dashboard");
        gtk_main();

        tray_.reset();
        shell_.reset();
        runtime_.stop();
        return exit_code_;
    }

private:
    Outcome<void> setup_hook() {
        // Auto-start may run while the tray is still being made. Its window and tray steps are
        // queued by `post_to_main` and wait for `gtk_main`, by which time `tray_` has been set.
        asio::co_spawn(runtime_.executor(), auto_start(), asio::detached);
        auto tray = Tray::create(context_.package_name, server_.running(),
                                 [this](std::string_view id) { handle_tray_menu(id); });
        // An error ends start-up, while a null tray without an error means carrying on with the
        // window alone.
        if (!tray) return std::unexpected(tray.error());
        tray_ = std::move(*tray);
        // Without a tray nothing else could open the window, nor quit.
        if (!tray_) shell_->show();
        kLog.info("[desktop] Velkora Ampdeck started");
        kLog.info("[desktop] Config: {}", server_.config_path().string());
        return {};
    }

    // With a tray the app lives on there; without one, the closed window was its only way out.
    void on_window_closed() {
        if (tray_) return;
        kLog.info("[desktop] Window closed without a tray; quitting");
        quit(0);
    }

    asio::awaitable<void> auto_start() {
        if (auto started = co_await server_.start(); !started) {
            kLog.error("[desktop] Auto-start failed: {}", started.error());
            co_await show_failure();
        }
        co_await refresh_tray();
    }

    // A start that failed outside the page brings the window forward: the page shows why (the
    // status carries the reason) and offers the start again.
    asio::awaitable<void> show_failure() {
        co_await on_main([this] { shell_->show(); });
    }

    asio::awaitable<void> refresh_tray() {
        // The state is read in the task and passed by value; `tray_` is tested inside the job
        // because the main thread sets and clears it.
        const bool running = server_.running();
        co_await on_main([this, running] {
            if (tray_) tray_->show(running);
        });
    }

    // Serves real menu clicks, the clicks listed in the options and `show_window` alike. Window
    // actions happen here directly on the main thread; server actions are spawned, so the menu
    // does not wait for them.
    void handle_tray_menu(std::string_view id) {
        switch (tray_action(id)) {
        case TrayAction::none: return;
        case TrayAction::start:
            spawn([this]() -> asio::awaitable<void> {
                if (auto started = co_await server_.start(); !started) {
                    kLog.warn("[desktop] Start requested but: {}", started.error());
                    // A server that is already running needs no explanation on screen, so the
                    // window is left as it is and only the tray is refreshed.
                    if (started.error() != kAlreadyRunning) co_await show_failure();
                }
                co_await refresh_tray();
            });
            return;
        case TrayAction::stop:
            spawn([this]() -> asio::awaitable<void> {
                co_await server_.stop();
                co_await refresh_tray();
            });
            return;
        case TrayAction::restart:
            spawn([this]() -> asio::awaitable<void> {
                if (auto restarted = co_await server_.restart(); !restarted) {
                    kLog.error("[desktop] Restart failed: {}", restarted.error());
                    if (restarted.error() != kAlreadyRunning) co_await show_failure();
                }
                co_await refresh_tray();
            });
            return;
        case TrayAction::quit: quit(0); return;
        case TrayAction::dashboard: shell_->show(); return;
        case TrayAction::settings:
            shell_->show();
            shell_->emit("navigate", json_text("/settings"));
            return;
        case TrayAction::open_swagger: open_swagger(); return;
        }
    }

    void open_swagger() {
        const std::string url = "http://127.0.0.1:" + std::to_string(server_.api_port()) + "/docs/";
        gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(url.c_str()), nullptr};
        g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr);
    }

    // The callable itself goes to `co_spawn`, which keeps it until its coroutine ends. Spawning
    // `task()` instead would destroy the lambda and its captures while the coroutine still used
    // them.
    template <typename F>
    void spawn(F task) {
        asio::co_spawn(runtime_.executor(), std::move(task), asio::detached);
    }

    // Quit and a signal alike: the server stops in order, then the loop ends.
    void quit(int code) {
        // Later requests are dropped: if the page exits with code 3 and SIGTERM follows, the
        // process still ends with 3. The flag is not cleared, so a relaunch is ignored from then
        // on too.
        if (quitting_.exchange(true)) return;
        spawn([this, code]() -> asio::awaitable<void> {
            co_await server_.stop();
            // The code is stored before the loop ends, because `run` reads it once `gtk_main` has
            // returned.
            post_to_main([this, code] {
                exit_code_ = code;
                gtk_main_quit();
            });
        });
    }

    // GLib calls this from the main loop, not inside the signal handler, so logging and spawning
    // are allowed. Keeping the source means a second signal is caught and dropped by `quit`;
    // removing it would let that signal kill the process during the stop.
    static gboolean on_signal(gpointer data) {
        kLog.info("[desktop] Stop signal received");
        static_cast<App*>(data)->quit(0);
        return G_SOURCE_CONTINUE;
    }

    void on_page_loaded() {
        // A reload raises this again, but only the first load schedules the screenshot.
        if (page_loaded_) return;
        page_loaded_ = true;
        if (options_.screenshot_path.empty()) return;
        g_timeout_add(
            6000,  // the dashboard renders after its first script run; capture it then
            [](gpointer data) -> gboolean {
                auto* self = static_cast<App*>(data);
                if (self->shell_->screenshot(self->options_.screenshot_path))
                    kLog.info("[desktop] Window screenshot saved to {}", self->options_.screenshot_path);
                else
                    kLog.warn("[desktop] Window screenshot failed");
                return G_SOURCE_REMOVE;
            },
            this);
    }

    void on_page_call(PageCall call) {
        // A page's first call means its script has run and its listeners are in place; "load
        // finished" may come before a module script has.
        if (!clicks_done_) {
            clicks_done_ = true;
            for (const auto& id : options_.tray_clicks) handle_tray_menu(id);
        }
        auto answer = std::make_shared<std::function<void(bool, std::string)>>(std::move(call.answer));
        if (call.command.starts_with("plugin:")) {
            if (auto refused = check_access(context_, call.command, context_.window.label, true)) {
                (*answer)(false, json_text(*refused));
                return;
            }
            plugin_call(call.command, call.args_json, answer);
            return;
        }
        // Commands that answer at once resolve on the main thread, where the reply is delivered
        // directly; the others resolve from the runtime and are queued. For an unknown name
        // `resolve` stays uncalled, so the page gets one answer.
        auto resolve = [answer](CommandReply reply) {
            post_to_main([answer, reply = std::move(reply)] { (*answer)(reply.ok, reply.json); });
        };
        if (!commands_.handle(call.command, call.args_json, resolve))
            (*answer)(false, json_text(command_not_found(call.command)));
    }

    using Answer = std::shared_ptr<std::function<void(bool, std::string)>>;

    // Runs blocking updater work off the main thread and the runtime; answers on the main thread.
    void off_thread(Answer answer, std::function<std::pair<bool, std::string>()> work) {
        asio::post(blocking_.executor(), [answer, work = std::move(work)] {
            auto [ok, json] = work();
            post_to_main([answer, ok, json = std::move(json)] { (*answer)(ok, json); });
        });
    }

    // Limits events to one per 64 KiB, plus one at the known end. With 16384-byte steps and a
    // total of 140000, events go out at 65536, 131072 and 140000. The last count sits behind a
    // shared pointer so that copies of the callback keep one count.
    DownloadProgress progress_events() {
        auto last = std::make_shared<std::uint64_t>(0);
        return [this, last](std::uint64_t downloaded, std::optional<std::uint64_t> total) {
            if (downloaded != *last && (downloaded - *last >= 64 * 1024 || (total && downloaded == *total))) {
                *last = downloaded;
                nlohmann::json payload{{"downloaded", downloaded}, {"total", total ? nlohmann::json(*total) : nullptr}};
                post_to_main([this, text = payload.dump()] { shell_->emit("velkora://updater-progress", text); });
            }
        };
    }

    // Updater commands answer later from the pool; the rest answer here. Restart and exit answer
    // before they begin, since the process that would reply is about to end.
    void plugin_call(const std::string& command, const std::string& args_json, Answer answer) {
        if (command == "plugin:resources|close") {
            (*answer)(true, "null");
        } else if (command == "plugin:updater|check") {
            off_thread(answer, [this]() -> std::pair<bool, std::string> {
                auto checked = updater_.check();
                if (!checked) return {false, json_text(checked.error())};
                return {true, *checked ? (*checked)->to_json() : "null"};
            });
        } else if (command == "plugin:updater|download" || command == "plugin:updater|download_and_install") {
            const bool install = command.ends_with("download_and_install");
            off_thread(answer, [this, install, progress = progress_events()]() -> std::pair<bool, std::string> {
                // Checked again because an earlier check left nothing here, only JSON with the
                // page. Both tests are needed before `**checked`: the outcome can hold an error,
                // and a success can hold no update.
                auto checked = updater_.check();
                if (!checked) return {false, json_text(checked.error())};
                if (!*checked) return {false, json_text("No update available")};
                auto bytes = updater_.download(**checked, progress);
                if (!bytes) return {false, json_text(bytes.error())};
                kLog.info("[desktop] Update v{} downloaded and verified", (*checked)->version);
                if (install) {
                    if (auto installed = updater_.install(*bytes); !installed) return {false, json_text(installed.error())};
                } else {
                    std::lock_guard lock(download_mutex_);
                    downloaded_ = std::move(*bytes);
                }
                return {true, "null"};
            });
        } else if (command == "plugin:updater|install") {
            off_thread(answer, [this]() -> std::pair<bool, std::string> {
                std::optional<std::string> bytes;
                {
                    std::lock_guard lock(download_mutex_);
                    // Swapping takes the bytes out under the lock, so the install runs without
                    // holding it. They are used up even if the install fails: another attempt
                    // needs a new download.
                    bytes.swap(downloaded_);
                }
                if (!bytes) return {false, json_text("No downloaded update to install")};
                if (auto installed = updater_.install(*bytes); !installed) return {false, json_text(installed.error())};
                return {true, "null"};
            });
        } else if (command == "plugin:process|restart") {
            (*answer)(true, "null");
            relaunch();
        } else if (command == "plugin:process|exit") {
            int code = 0;
            // Parsing without exceptions turns bad JSON into a discarded value, which is not an
            // object, so the code stays 0. An argument of {"code": 3} exits with 3; a fractional
            // or text code counts as 0.
            auto args = nlohmann::json::parse(args_json, nullptr, false);
            if (args.is_object() && args.contains("code") && args["code"].is_number_integer()) code = args["code"].get<int>();
            (*answer)(true, "null");
            quit(code);
        } else {
            (*answer)(false, json_text("Command " + command + " not found"));
        }
    }

    // The process starts again in place, after the server has stopped in order.
    void relaunch() {
        if (quitting_.exchange(true)) return;
        spawn([this]() -> asio::awaitable<void> {
            co_await server_.stop();
            post_to_main([self = this] {
                kLog.info("[desktop] Restarting the application");
                auto args = own_command_line();
                // The pointers refer into the strings of `args`, so these must stay unchanged
                // until `execv`. The list ends with a null pointer, as `execv` requires.
                std::vector<char*> argv;
                for (auto& a : args) argv.push_back(a.data());
                argv.push_back(nullptr);
                log::flush();  // the log thread's queued lines would go with this process image
                ::execv(self->executable_.c_str(), argv.data());
                // Reached only when `execv` fails, as success does not return. The server has
                // already stopped, so the loop ends too.
                kLog.error("[desktop] Restart failed: {}", std::strerror(errno));
                gtk_main_quit();
            });
        });
    }

    RunOptions options_;
    const std::string executable_ = executable_path();
    ApplicationContext context_;
    shared::Runtime runtime_;
    shared::BlockingPool blocking_{2};
    EmbeddedServer server_;
    Updater updater_;
    DesktopCommands commands_;
    std::unique_ptr<Shell> shell_;
    std::unique_ptr<Tray> tray_;
    std::atomic<bool> quitting_{false};
    int exit_code_ = 0;
    bool page_loaded_ = false;
    bool clicks_done_ = false;
    std::mutex download_mutex_;
    // Guarded by `download_mutex_`, because the pool's two threads can run a download and an
    // install at the same time.
    std::optional<std::string> downloaded_;
};

}  // namespace

// The order matters: the logger is ready before GLib's messages are sent to it, GTK is ready
// before the `App` makes its window, and the assets are read before `options` is moved away.
int run(RunOptions options) {
    log::init_from_env();
    g_log_set_writer_func(write_glib_log, nullptr, nullptr);
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs("error while running Velkora Ampdeck: cannot open the display\n", stderr);
        return kFailureExit;
    }
    g_set_prgname("ampdeck");
    g_set_application_name("VoveridADIV");
    if (!options.assets) {
        std::fputs("error while running Velkora Ampdeck: no embedded assets\n", stderr);
        return kFailureExit;
    }
    auto context = build_context_on_startup_thread(*options.assets);
    App app(std::move(options), std::move(context));
    return app.run();
}

}  // namespace velkora::desktop
