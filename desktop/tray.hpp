#pragma once
// The tray icon and its menu, through the application-indicator library loaded at run time.
// Main thread only. Without the library, or without anything on the desktop that shows tray icons
// (a StatusNotifier host or an XEmbed system tray), the application runs on without a tray (the
// environment variable VELKORA_TRAY_LIBRARY, when set, names the only library tried).
#include "config/app_config.hpp"
#include "desktop/tray_menu.hpp"

#include <functional>
#include <memory>
#include <string>

namespace velkora::desktop {

class Tray {
public:
    using ClickHandler = std::function<void(std::string_view id)>;

    // Fails with "Failed to decode tray icon" when the embedded picture does not decode, or with
    // the indicator's error. Returns no tray (and warns) when no indicator library can be loaded or
    // no tray host is there to show it.
    static config::Outcome<std::unique_ptr<Tray>> create(std::string_view app_id, bool running, ClickHandler on_click);
    ~Tray();

    // Replaces the menu and the tooltip for the running flag.
    void show(bool running);
    bool showing_running() const;

    struct Impl;

private:
    explicit Tray(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace velkora::desktop
