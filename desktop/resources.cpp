/*
 * Finds an embedded file by its exact path in a linear scan; an unmatched name gives an empty
 * span.
 */
#include "desktop/embedded_file.hpp"

namespace velkora::desktop {

std::span<const unsigned char> resource(std::string_view name) {
    for (std::size_t i = 0; i < resource_files::kFileCount; ++i)
        if (resource_files::kFiles[i].path() == name) return resource_files::kFiles[i].bytes();
    return {};
}

}  // namespace velkora::desktop
