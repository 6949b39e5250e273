#pragma once
// How repository log lines show optional values: Some(5000), Some(7.0), None. A float always
// carries a fractional digit so that power readings read as decimals.
#include <fmt/format.h>

#include <optional>
#include <string>
#include <type_traits>

namespace velkora::infra::db {

inline std::string decimal_text(double v) {
    std::string s = fmt::format("{}", v);
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";  // "n": nan and inf stay as they are
    return s;
}

template <class T>
std::string optional_text(const std::optional<T>& v) {
    if (!v) return "None";
    if constexpr (std::is_floating_point_v<T>)
        return fmt::format("Some({})", decimal_text(*v));
    else if constexpr (std::is_convertible_v<const T&, std::string_view>)
        return fmt::format("Some(\"{}\")", *v);
    else
        return fmt::format("Some({})", *v);
}

}  // namespace velkora::infra::db
