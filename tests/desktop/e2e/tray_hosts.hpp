#pragma once
// Stand-ins for what shows tray icons on a desktop, each held for its lifetime: the StatusNotifier
// watcher on the session bus (with or without a registered host), and an XEmbed system tray owning
// the display's selection. GLib and Xlib stay inside the .cpp.
#include <memory>

namespace velkora::desktop::test {

class StatusNotifierWatcher {
public:
    // Owns org.kde.StatusNotifierWatcher on the session bus; returns once the name is held.
    explicit StatusNotifierWatcher(bool host_registered);
    ~StatusNotifierWatcher();
    StatusNotifierWatcher(const StatusNotifierWatcher&) = delete;
    StatusNotifierWatcher& operator=(const StatusNotifierWatcher&) = delete;
    bool owned() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

class XembedTray {
public:
    // Owns _NET_SYSTEM_TRAY_S0 on the display; owned() is false without a display.
    XembedTray();
    ~XembedTray();
    XembedTray(const XembedTray&) = delete;
    XembedTray& operator=(const XembedTray&) = delete;
    bool owned() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace velkora::desktop::test
