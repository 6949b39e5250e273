#pragma once
// Optional values in log fields: the value, or "none" when absent.
#include <fmt/format.h>

#include <optional>
#include <string>

namespace velkora::app {

template <class T>
std::string optional_field(const std::optional<T>& value) {
    return value ? fmt::to_string(*value) : std::string("none");
}

}  // namespace velkora::app
