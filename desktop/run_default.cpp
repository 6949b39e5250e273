#include "desktop/lib.hpp"

namespace velkora::desktop {

AssetTable AssetTable::dashboard() { return AssetTable({dashboard_files::kFiles, dashboard_files::kFileCount}); }

int run() {
    RunOptions options;
    options.assets = AssetTable::dashboard();
    return run(std::move(options));
}

}  // namespace velkora::desktop
