#pragma once
// A default value as both file forms write it; a list's items are joined by `separator`.
// Defaults hold no character that needs an escape.
#include "config/app_config.hpp"

#include <concepts>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::config::form_text {

inline std::string value_text(const std::string& s, std::string_view = {}) { return "\"" + s + "\""; }
inline std::string value_text(DbType t, std::string_view = {}) { return value_text(std::string(to_string(t))); }
inline std::string value_text(bool b, std::string_view = {}) { return b ? "true" : "false"; }
template <std::integral T>
    requires(!std::same_as<T, bool>)
std::string value_text(T v, std::string_view = {}) {
    return std::to_string(v);
}
inline std::string value_text(const std::vector<std::string>& list, std::string_view separator) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) out += (i > 0 ? std::string(separator) : "") + value_text(list[i]);
    return out + "]";
}

}  // namespace velkora::config::form_text
