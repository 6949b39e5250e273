#pragma once
// The self-updater: asks the update server for a manifest over HTTPS, downloads the offered file,
// accepts it only when its minisign signature verifies against the configured key, and installs
// it in place of the executable. Every call blocks; run them off the main thread and the runtime.
#include "config/app_config.hpp"
#include "desktop/app_context.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velkora::desktop {

using config::Outcome;

struct UpdateInfo {
    std::string version;  // without leading "v"
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string url;
    std::string signature;

    // {"version":..,"body":..,"date":..}: what the page's checkUpdate resolves with.
    std::string to_json() const;
};

// Semantic versions ("v" prefixes ignored): <0, 0, >0; nothing when either does not parse.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// The endpoint with its placeholders (also percent-encoded ones) replaced.
std::string expand_endpoint(const UpdaterSettings& settings);

// Reads a manifest body: the update it offers, nothing when it is not newer, or the failure.
Outcome<std::optional<UpdateInfo>> read_manifest(std::string_view body, const UpdaterSettings& settings);

using DownloadProgress = std::function<void(std::uint64_t downloaded, std::optional<std::uint64_t> total)>;

class Updater {
public:
    explicit Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

    // Nothing when the server offers no newer version (204, or a version not above ours).
    Outcome<std::optional<UpdateInfo>> check() const;
    // The downloaded bytes, only when their signature verifies.
    Outcome<std::string> download(const UpdateInfo& update, const DownloadProgress& progress = {}) const;
    // Replaces the executable (or `install_path`) atomically with `bytes`.
    Outcome<void> install(std::string_view bytes) const;

    const UpdaterSettings& settings() const { return settings_; }

private:
    UpdaterSettings settings_;
};

}  // namespace velkora::desktop
