#pragma once
// The main window with its web view: the app's own URL scheme serving the embedded assets, the
// page bridge injected at document start, and window events. Main thread only.
#include "desktop/app_context.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::desktop {

// One call from the page: the command name, the argument object as JSON text, and where the
// answer goes (exactly once, on the main thread): ok + a JSON value, or not ok + a JSON string.
struct PageCall {
    std::string command;
    std::string args_json;
    std::function<void(bool ok, std::string json)> answer;
};

struct ShellOptions {
    bool console_to_stdout = false;
    std::string start_path = "/";
    // For tests: sources run in every page of the app's origin once its document is parsed.
    std::vector<std::string> page_scripts;
    // Called once the page has finished loading.
    std::function<void()> on_page_loaded;
    // Called after a close request has hidden the window (the window is never destroyed by it).
    std::function<void()> on_closed;
};

class Shell {
public:
    Shell(const ApplicationContext& context, ShellOptions options, std::function<void(PageCall)> on_call);
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    void show();   // shows (if hidden) and focuses the main window
    void hide();
    bool visible() const;
    // Sends a window event to the page's listeners; `payload_json` is a JSON value.
    void emit(std::string_view event, std::string_view payload_json);
    // Writes a PNG of the window as it is on screen; false when it cannot.
    bool screenshot(const std::string& path) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace velkora::desktop
