/*
 * Starts the desktop with the embedded dashboard assets, leaving every other option but the path
 * at its default.
 */
#include "desktop/lib.hpp"

namespace velkora::desktop {

int run(std::filesystem::path config_path) {
    RunOptions options;
    options.assets = AssetTable::dashboard();
    options.config_path = std::move(config_path);
    return run(std::move(options));
}

}  // namespace velkora::desktop
