/*
 * Checks the settings that build_context fills in for the application and the decisions
 * check_access takes on shell commands. Both tests build the context from an empty asset table, so
 * what they see cannot depend on embedded pages. The second test hands that context on to
 * check_access, together with a command, a window label and whether the page is local.
 */
#include "desktop/app_context.hpp"

#include <gtest/gtest.h>

namespace velkora::desktop {
namespace {

TEST(ApplicationContext, IdentityWindowAndUpdaterSettings) {
    const auto context = build_context(AssetTable({}));
    EXPECT_EQ(context.product_name, "VoveridADIV");
    EXPECT_EQ(context.version, "0.1.0");
    EXPECT_EQ(context.package_name, "ampdeck");
    EXPECT_TRUE(context.description.starts_with("Velkora Ampdeck — System tray, embedded CSMS & management dashboard"));
    EXPECT_FALSE(context.identifier.empty());
    EXPECT_EQ(context.window.label, "main");
    EXPECT_EQ(context.window.title, "VoveridADIV — Панель управления");
    EXPECT_EQ(context.window.width, 1280);
    EXPECT_EQ(context.window.height, 800);
    EXPECT_EQ(context.window.min_width, 900);
    EXPECT_EQ(context.window.min_height, 600);
    EXPECT_FALSE(context.window.visible);
    EXPECT_TRUE(context.window.centred);
    // The endpoint is compared only at its two ends, which leaves the host open. Its placeholders
    // must still be unexpanded at this point.
    EXPECT_TRUE(context.updater.endpoint.starts_with("https://"));
    EXPECT_TRUE(context.updater.endpoint.ends_with(
        "/site/applications/voveridadiv/updater/target/{{target}}-{{arch}}/version/v{{current_version}}"));
}

TEST(AccessTable, TheMainWindowsLocalPageMayCallOnlyTheGrantedShellCommands) {
    const auto context = build_context(AssetTable({}));
    struct Case {
        std::string command;
        std::string window;
        bool local;
        bool allowed;
    };
    // The last three rows each change one thing in the first, granted row: the window label, the
    // local flag, or the case of one letter in the command. Each change alone is enough for a
    // refusal.
    const std::vector<Case> cases{
        {"plugin:updater|check", "main", true, true},
        {"plugin:updater|download", "main", true, true},
        {"plugin:updater|install", "main", true, true},
        {"plugin:updater|download_and_install", "main", true, true},
        {"plugin:process|restart", "main", true, true},
        {"plugin:process|exit", "main", true, true},
        {"plugin:resources|close", "main", true, true},
        {"plugin:window|show", "main", true, false},
        {"plugin:window|close", "main", true, false},
        {"plugin:webview|create_webview_window", "main", true, false},
        {"plugin:fs|read_file", "main", true, false},
        {"plugin:updater|check", "other", true, false},
        {"plugin:updater|check", "main", false, false},
        {"plugin:Updater|check", "main", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " from " + c.window + (c.local ? " (local)" : " (remote)"));
        // An empty result means the command is allowed; otherwise it holds the refusal text, which
        // begins with the full command name.
        const auto refused = check_access(context, c.command, c.window, c.local);
        EXPECT_EQ(!refused.has_value(), c.allowed);
        if (refused) {
            EXPECT_EQ(*refused, c.command + " not allowed by ACL");
        }
    }
}

}  // namespace
}  // namespace velkora::desktop
