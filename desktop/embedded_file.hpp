#pragma once
// One file carried inside the executable (see tools/embed_files.cpp, which generates the tables).
#include <cstddef>
#include <span>
#include <string_view>

namespace velkora::desktop {

struct EmbeddedFile {
    const char* name;
    const unsigned char* data;
    std::size_t size;

    std::string_view path() const { return name; }
    std::span<const unsigned char> bytes() const { return {data, size}; }
};

// The tables the build generates, one namespace each.
namespace dashboard_files {
extern const EmbeddedFile kFiles[];
extern const std::size_t kFileCount;
}  // namespace dashboard_files

namespace resource_files {
extern const EmbeddedFile kFiles[];
extern const std::size_t kFileCount;
}  // namespace resource_files

}  // namespace velkora::desktop

namespace velkora::desktop {
// A file of resource_files by name ("tray.png", "32x32.png", "bridge.js"); empty when absent.
std::span<const unsigned char> resource(std::string_view name);
}  // namespace velkora::desktop
