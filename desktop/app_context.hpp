#pragma once
// The fixed description of the desktop application, decided when it is built: identity, the one
// window, where its page comes from, which shell commands the page may call, and the updater.
#include "desktop/assets.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::desktop {

struct WindowSettings {
    std::string label = "main";
    std::string title = "VoveridADIV — Панель управления";
    int width = 1280, height = 800;
    int min_width = 900, min_height = 600;
    bool visible = false;  // created hidden; the tray shows it
    bool centred = true;
};

struct UpdaterSettings {
    // "https://HOST/site/applications/voveridadiv/updater/target/{{target}}-{{arch}}/version/v{{current_version}}"
    std::string endpoint;
    // Base64 of a minisign public-key file (comment line and key line).
    std::string pubkey;
    std::string current_version = "0.1.0";
    std::string target = "linux";
    std::string arch = "x86_64";
    // Extra CA bundle to trust (tests; production uses the system store).
    std::optional<std::string> ca_file;
    // The file an install replaces; empty means the running executable.
    std::string install_path;
    long timeout_seconds = 60;
};

// One grant of the access table: a shell command the page in a window may call.
struct Grant {
    std::string_view command;  // "plugin:updater|check"
    std::string_view window;   // window label pattern ("main")
};

struct ApplicationContext {
    std::string product_name = "VoveridADIV";
    std::string version = "0.1.0";
    std::string identifier{};  // reverse-domain application id; names the web view's data directory
    std::string package_name = "ampdeck";
    std::string description = "Velkora Ampdeck — System tray, embedded CSMS & management dashboard";
    WindowSettings window{};
    std::string page = "index.html";
    AssetTable assets;
    UpdaterSettings updater{};
    std::vector<Grant> grants{};
};

// The context of this build (identifier, update host and public key are build settings).
ApplicationContext build_context(AssetTable assets);

// The access decision for one page call of a shell command ("plugin:group|command"):
// nothing when allowed, else the error the page gets ("… not allowed by ACL").
std::optional<std::string> check_access(const ApplicationContext& context, std::string_view command,
                                        std::string_view window_label, bool local_page);

}  // namespace velkora::desktop
