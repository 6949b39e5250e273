/*
 * Writes a double in fixed notation into a stack buffer and returns the filled part.
 */
#include "shared/text/plain_number.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>

namespace velkora::shared {

std::string plain_number(double value) {
    // Fixed notation runs long: the largest double has 309 integer digits.
    std::array<char, 400> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
    if (ec != std::errc()) return fmt::format("{}", value);
    return std::string(buf.data(), end);
}

}  // namespace velkora::shared
