#pragma once
// Log field text of optional values: the value, or "null" when absent.
#include <fmt/format.h>

#include <optional>
#include <string>

namespace velkora::app {

template <class T>
std::string log_value(const std::optional<T>& value) {
    return value ? fmt::to_string(*value) : std::string("null");
}

}  // namespace velkora::app
