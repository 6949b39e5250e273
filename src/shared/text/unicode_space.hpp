#pragma once
// Unicode White_Space (UTF-8) at the ends of a text.
#include <cstddef>
#include <string_view>

namespace velkora::shared::text {

// Bytes of the white-space character that `text` starts with (ends with), 0 when none.
std::size_t leading_space(std::string_view text);
std::size_t trailing_space(std::string_view text);

// Trims Unicode white space from both ends.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace velkora::shared::text
