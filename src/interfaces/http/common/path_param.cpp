#include "interfaces/http/common/path_param.hpp"

#include "shared/text/utf8.hpp"

#include <fmt/format.h>

#include <charconv>

namespace velkora::http {

std::expected<std::string, Response> path_text(const Request& request, std::string_view name) {
    auto value = request.param(name);
    if (!value) return std::unexpected(Response::text(400, fmt::format("Invalid URL: missing path parameter `{}`", name)));
    if (!shared::text::is_valid_utf8(*value))
        return std::unexpected(Response::text(400, fmt::format("Invalid URL: path parameter `{}` is not valid UTF-8", name)));
    return std::string(*value);
}

std::expected<std::uint32_t, Response> path_u32(const Request& request, std::string_view name) {
    auto value = request.param(name);
    if (!value) return std::unexpected(Response::text(400, fmt::format("Invalid URL: missing path parameter `{}`", name)));
    std::uint32_t number = 0;
    const char* end = value->data() + value->size();
    // Digits only: no sign, no blanks.
    const bool digits = !value->empty() && (*value)[0] >= '0' && (*value)[0] <= '9';
    auto [ptr, ec] = std::from_chars(value->data(), end, number);
    if (!digits || ec != std::errc{} || ptr != end)
        return std::unexpected(Response::text(
            400, fmt::format("Invalid URL: path parameter `{}` must be an unsigned 32-bit integer", name)));
    return number;
}

}  // namespace velkora::http
