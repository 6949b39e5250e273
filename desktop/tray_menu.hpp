#pragma once
// What the tray shows for one running flag: the twelve menu entries and the tooltip. Pure data,
// so the model is tested apart from any indicator library.
#include <array>
#include <string_view>

namespace velkora::desktop {

struct TrayEntry {
    bool separator = false;
    std::string_view id{};
    std::string_view label{};
    bool enabled = false;
};

using TrayMenu = std::array<TrayEntry, 12>;

inline constexpr std::string_view kTrayId = "main";

TrayMenu build_tray_menu(bool running);
std::string_view tray_tooltip(bool running);

// The ids a click acts on; every other id (the status line among them) does nothing.
enum class TrayAction { none, start, stop, restart, quit, dashboard, settings, open_swagger };
TrayAction tray_action(std::string_view id);

}  // namespace velkora::desktop
