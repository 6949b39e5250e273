/*
 * Builds the application's fixed context and decides whether a page may call a shell command.
 * `build_context` fills in the identity, the updater settings and one grant per permitted command.
 * `check_access` later searches those grants, so a command missing from the list is refused for
 * each window and page.
 */
#include "desktop/app_context.hpp"

#ifndef VELKORA_APP_IDENTIFIER
#define VELKORA_APP_IDENTIFIER "uz.velkora.ampdeck"
#endif
#ifndef VELKORA_UPDATE_HOST
#define VELKORA_UPDATE_HOST "updates.velkora.uz"
#endif
#ifndef VELKORA_UPDATER_PUBKEY
#define VELKORA_UPDATER_PUBKEY ""
#endif

namespace velkora::desktop {

namespace {

// Window pattern: "*" matches any run of characters.
bool label_matches(std::string_view pattern, std::string_view label) {
    if (pattern.empty()) return label.empty();
    if (pattern.front() == '*') {
        // The bound includes `label.size()`, so the star can match nothing or the whole rest:
        // "main*" accepts both "main" and "main-2".
        for (std::size_t i = 0; i <= label.size(); ++i)
            if (label_matches(pattern.substr(1), label.substr(i))) return true;
        return false;
    }
    return !label.empty() && pattern.front() == label.front() && label_matches(pattern.substr(1), label.substr(1));
}

}  // namespace

ApplicationContext build_context(AssetTable assets) {
    ApplicationContext context{.assets = assets};
    context.identifier = VELKORA_APP_IDENTIFIER;
    // The parts in double braces stay in the endpoint as literal text here.
    context.updater.endpoint = std::string("https://") + VELKORA_UPDATE_HOST +
                               "/site/applications/voveridadiv/updater/target/{{target}}-{{arch}}/version/"
                               "v{{current_version}}";
    context.updater.pubkey = VELKORA_UPDATER_PUBKEY;
    // Copied from the context so that the version sent to the updater and the application's own
    // cannot differ.
    context.updater.current_version = context.version;
    // The shell commands this shell offers the page, granted to the main window's local page only.
    for (std::string_view command :
         {"plugin:updater|check", "plugin:updater|download", "plugin:updater|install",
          "plugin:updater|download_and_install", "plugin:process|restart", "plugin:process|exit",
          "plugin:resources|close"})
        context.grants.push_back({command, "main"});
    return context;
}

std::optional<std::string> check_access(const ApplicationContext& context, std::string_view command,
                                        std::string_view window_label, bool local_page) {
    for (const auto& grant : context.grants)
        if (grant.command == command && local_page && label_matches(grant.window, window_label)) return std::nullopt;
    return std::string(command) + " not allowed by ACL";
}

}  // namespace velkora::desktop
