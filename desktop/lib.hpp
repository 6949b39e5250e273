#pragma once
// The desktop process: logging, the one embedded-server controller, the window shell with its
// page bridge, the tray, and the event loop on the main thread until Quit (or a signal; without a
// tray, the window's close).
#include "desktop/app_context.hpp"
#include "desktop/server.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velkora::desktop {

struct RunOptions {
    std::optional<AssetTable> assets;          // run() passes the embedded dashboard
    std::optional<UpdaterSettings> updater;    // default: the build's
    std::filesystem::path config_path;         // default: the user's configuration file
    ControllerSettings controller;
    // For tests of the shell itself: show the window at start (as the tray's dashboard item does),
    // write the page's console to stdout, and save a PNG of the window once the page has loaded.
    bool show_window = false;
    bool console_to_stdout = false;
    std::string screenshot_path;
    std::string start_path = "/";            // the page the window opens, on the app's own origin
    std::vector<std::string> tray_clicks;    // menu ids clicked at the page's first call
    std::vector<std::string> page_scripts;   // sources run in every page of the app's origin once parsed
};

// The entry of the desktop binary, with the configuration file to use (empty: the user's):
// returns only to end the process (0 after Quit, 101 on a failed start-up).
int run(std::filesystem::path config_path = {});
int run(RunOptions options);

}  // namespace velkora::desktop
