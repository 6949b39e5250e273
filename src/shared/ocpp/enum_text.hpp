#pragma once

// Text forms of the generated OCPP enumerations. Each generated enum specialises EnumText with the
// standard's spellings, in enumerator order; the two functions below work for all of them.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace velkora::shared::ocpp {

template <class E>
struct EnumText;

template <class E>
concept OcppEnum = requires { EnumText<E>::names; };

// The standard's spelling of `value`, e.g. "Accepted" or "Energy.Active.Import.Register".
template <OcppEnum E>
[[nodiscard]] constexpr std::string_view to_string(E value) noexcept {
  return EnumText<E>::names[static_cast<std::size_t>(value)];
}

// The enumerator whose spelling is exactly `text` (case-sensitive), or none.
template <OcppEnum E>
[[nodiscard]] constexpr std::optional<E> enum_from_string(std::string_view text) noexcept {
  const auto& names = EnumText<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace velkora::shared::ocpp
