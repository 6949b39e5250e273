/*
 * Checks the tray menu as data, without showing a tray. build_tray_menu turns the running flag
 * into a list of entries, tray_tooltip turns the same flag into a text, and tray_action maps an
 * entry's id to what a click does. The first two tests go through both values of the flag.
 */
#include "desktop/tray_menu.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkora::desktop {
namespace {

// One expected menu entry, with a separate enabled flag for each server state. An empty label on
// an ordinary entry means that this table does not check it, as the status line's text changes
// with the state.
struct Row {
    bool separator;
    std::string id;
    std::string label;
    bool enabled_running;
    bool enabled_stopped;
};

TEST(TrayMenu, TwelveEntriesInOrderWithTheirLabelsAndEnabledFlags) {
    const std::vector<Row> rows{
        {false, "status", "", false, false},
        {true, "", "", false, false},
        {false, "start", "\u25B6\uFE0F  Запустить", false, true},
        {false, "stop", "\u23F9  Остановить", true, false},
        {false, "restart", "\U0001F504  Перезапустить", true, false},
        {true, "", "", false, false},
        {false, "dashboard", "\U0001F4CA  Панель управления", true, true},
        {false, "settings", "\u2699\uFE0F  Настройки", true, true},
        {true, "", "", false, false},
        {false, "open_swagger", "\U0001F4D6  Swagger UI", true, false},
        {true, "", "", false, false},
        {false, "quit", "\u274C  Выйти", true, true},
    };
    for (bool running : {true, false}) {
        const auto menu = build_tray_menu(running);
        // Must stop the test on a mismatch, because the loop below indexes the menu by the table's
        // length.
        ASSERT_EQ(menu.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "entry " << i + 1 << (running ? " running" : " stopped"));
            EXPECT_EQ(menu[i].separator, rows[i].separator);
            // For a separator only its kind matters; its id, label and enabled flag are left open.
            if (rows[i].separator) continue;
            EXPECT_EQ(menu[i].id, rows[i].id);
            if (!rows[i].label.empty()) {
                EXPECT_EQ(menu[i].label, rows[i].label);
            }
            EXPECT_EQ(menu[i].enabled, running ? rows[i].enabled_running : rows[i].enabled_stopped);
        }
    }
}

TEST(TrayMenu, TheStatusLineAndTooltipFollowTheRunningFlag) {
    EXPECT_EQ(build_tray_menu(true)[0].label, "\U0001F7E2 Velkora CSMS \u2014 Работает");
    EXPECT_EQ(build_tray_menu(false)[0].label, "\U0001F534 Velkora CSMS \u2014 Остановлен");
    for (bool running : {true, false}) {
        // The tooltip is the status line without its emoji and the blank after it.
        const std::string status(build_tray_menu(running)[0].label);
        // The emoji takes four bytes in UTF-8, so the first blank is at index 4 and the tooltip
        // text starts at index 5.
        EXPECT_EQ(std::string(tray_tooltip(running)), status.substr(status.find(' ') + 1));
    }
}

TEST(TrayMenu, OnlyTheListedIdsAct) {
    // Ids are matched exactly, so a capital letter or a hyphen in place of the underscore gives no
    // action. The status line is a menu entry but has no action, and the empty id has none either.
    const std::vector<std::pair<std::string, TrayAction>> cases{
        {"start", TrayAction::start},       {"stop", TrayAction::stop},
        {"restart", TrayAction::restart},   {"quit", TrayAction::quit},
        {"dashboard", TrayAction::dashboard}, {"settings", TrayAction::settings},
        {"open_swagger", TrayAction::open_swagger}, {"status", TrayAction::none},
        {"Start", TrayAction::none},        {"", TrayAction::none},
        {"open-swagger", TrayAction::none},
    };
    for (const auto& [id, action] : cases) EXPECT_EQ(tray_action(id), action) << id;
}

}  // namespace
}  // namespace velkora::desktop
