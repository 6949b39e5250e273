#pragma once
// UTF-8 well-formedness (RFC 3629: no overlong forms, no surrogates, nothing past U+10FFFF).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velkora::shared::text {

// Length of the well-formed sequence that starts at `pos` (1 to 4), or 0 when there is none.
std::size_t utf8_sequence_length(std::string_view s, std::size_t pos);

bool is_valid_utf8(std::string_view s);

// Appends code point `cp` (at most U+10FFFF, no surrogate) as UTF-8.
void append_utf8(std::string& out, std::uint32_t cp);

}  // namespace velkora::shared::text
