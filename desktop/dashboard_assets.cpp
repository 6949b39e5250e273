/*
 * Builds the dashboard's asset table from the embedded file array.
 */
#include "desktop/assets.hpp"

namespace velkora::desktop {

AssetTable AssetTable::dashboard() { return AssetTable({dashboard_files::kFiles, dashboard_files::kFileCount}); }

}  // namespace velkora::desktop
