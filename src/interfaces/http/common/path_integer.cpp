/*
 * Converts a named path parameter with std::from_chars, requiring the whole text to be consumed,
 * and hands back either the number or a 400 response quoting the text as received.
 */
#include "interfaces/http/common/path_integer.hpp"

#include <fmt/format.h>

#include <charconv>

namespace velkora::http {

std::expected<std::int32_t, Response> path_i32(const Request& request, std::string_view name) {
    auto value = request.param(name);
    if (!value) return std::unexpected(Response::text(400, fmt::format("Invalid URL: missing path parameter `{}`", name)));
    std::string_view text = *value;
    // from_chars reads '-' but not '+', so one '+' is dropped by hand: "+5" gives 5. "+-5" keeps
    // its '+' and fails, since dropping it would let -5 through.
    if (text.starts_with('+') && !text.substr(1).starts_with('-')) text.remove_prefix(1);
    std::int32_t out = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // The end check refuses trailing characters, as in "12x"; a value past the range, such as
    // 2147483648, is reported through ec.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size())
        return std::unexpected(Response::text(400, fmt::format("Invalid URL: Cannot parse `{}` to a `i32`", *value)));
    return out;
}

std::expected<std::uint32_t, Response> path_u32(const Request& request, std::string_view name) {
    auto value = request.param(name);
    if (!value) return std::unexpected(Response::text(400, fmt::format("Invalid URL: missing path parameter `{}`", name)));
    std::string_view text = *value;
    if (text.starts_with('+')) text.remove_prefix(1);
    std::uint32_t out = 0;
    // from_chars takes no sign for an unsigned type, so "-1" and "+-1" fail here.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size())
        return std::unexpected(Response::text(400, fmt::format("Invalid URL: Cannot parse `{}` to a `u32`", *value)));
    return out;
}

}  // namespace velkora::http
