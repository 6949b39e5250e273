#pragma once
// Comparison of secrets without an early exit, so timing does not reveal how much matched.
#include <string_view>

namespace velkora::infra::crypto {

bool constant_time_equals(std::string_view a, std::string_view b) noexcept;

}  // namespace velkora::infra::crypto
