/*
 * Turns the running flag into menu entries and a tooltip, and a clicked entry's id into an action.
 * Nothing is stored, so a change of state means building the menu again. The ids written in the
 * menu and those compared in tray_action() must stay the same strings.
 */
#include "desktop/tray_menu.hpp"

namespace velkora::desktop {

TrayMenu build_tray_menu(bool running) {
    // Only the flag is set; id and label stay empty, and an empty id maps to TrayAction::none.
    const TrayEntry separator{.separator = true};
    return TrayMenu{{
        {false, "status", running ? "🟢 Velkora CSMS — Работает" : "🔴 Velkora CSMS — Остановлен", false},
        separator,
        {false, "start", "▶️  Запустить", !running},
        {false, "stop", "⏹  Остановить", running},
        {false, "restart", "🔄  Перезапустить", running},
        separator,
        {false, "dashboard", "📊  Панель управления", true},
        {false, "settings", "⚙️  Настройки", true},
        separator,
        {false, "open_swagger", "📖  Swagger UI", running},
        separator,
        {false, "quit", "❌  Выйти", true},
    }};
}

std::string_view tray_tooltip(bool running) {
    return running ? "Velkora CSMS — Работает" : "Velkora CSMS — Остановлен";
}

TrayAction tray_action(std::string_view id) {
    if (id == "start") return TrayAction::start;
    if (id == "stop") return TrayAction::stop;
    if (id == "restart") return TrayAction::restart;
    if (id == "quit") return TrayAction::quit;
    if (id == "dashboard") return TrayAction::dashboard;
    if (id == "settings") return TrayAction::settings;
    if (id == "open_swagger") return TrayAction::open_swagger;
    return TrayAction::none;
}

}  // namespace velkora::desktop
