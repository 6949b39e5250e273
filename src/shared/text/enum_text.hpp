#pragma once
// Text forms of enumerations from one table per enum. An enum opts in by declaring, next to
// itself, `constexpr auto enum_names(E) { return std::array{EnumName{E::A, "A"}, ...}; }`;
// enum_name / parse_enum and fmt's "{}" then work through argument-dependent lookup.
#include <fmt/format.h>

#include <array>
#include <optional>
#include <string_view>
#include <type_traits>

namespace velkora::shared {

template <class E>
struct EnumName {
    E value;
    std::string_view name;
};

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires { enum_names(E{}); };

template <NamedEnum E>
constexpr std::string_view enum_name(E value) {
    for (const auto& entry : enum_names(E{})) {
        if (entry.value == value) return entry.name;
    }
    return {};
}

// Exact, case-sensitive match of a name.
template <NamedEnum E>
constexpr std::optional<E> parse_enum(std::string_view text) {
    for (const auto& entry : enum_names(E{})) {
        if (entry.name == text) return entry.value;
    }
    return std::nullopt;
}

}  // namespace velkora::shared

template <class E>
struct fmt::formatter<E, char, std::enable_if_t<velkora::shared::NamedEnum<E>>> : fmt::formatter<std::string_view> {
    template <typename Ctx>
    auto format(E value, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(velkora::shared::enum_name(value), ctx);
    }
};
