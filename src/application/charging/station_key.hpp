#pragma once
// Keys of the per-station in-memory maps: (charge point id, second part), such as a message id,
// a connector id or a request id.
#include <cstddef>
#include <functional>
#include <string>
#include <utility>

namespace velkora::app {

template <typename Second>
using StationKey = std::pair<std::string, Second>;

struct StationKeyHash {
    template <typename Second>
    std::size_t operator()(const std::pair<std::string, Second>& key) const noexcept {
        const std::size_t h = std::hash<std::string>{}(key.first);
        return h ^ (std::hash<Second>{}(key.second) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};

}  // namespace velkora::app
