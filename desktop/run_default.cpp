#include "desktop/lib.hpp"

namespace velkora::desktop {

int run() {
    RunOptions options;
    options.assets = AssetTable::dashboard();
    return run(std::move(options));
}

}  // namespace velkora::desktop
