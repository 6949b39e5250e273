/*
 * Fetches a named path parameter as an owned string, answering 400 when it is absent or its bytes
 * are not valid UTF-8.
 */
#include "interfaces/http/common/path_param.hpp"

#include "shared/text/utf8.hpp"

#include <fmt/format.h>

namespace velkora::http {

std::expected<std::string, Response> path_text(const Request& request, std::string_view name) {
    auto value = request.param(name);
    if (!value) return std::unexpected(Response::text(400, fmt::format("Invalid URL: missing path parameter `{}`", name)));
    // The refusal names only the parameter, so the malformed bytes do not reach the response body.
    if (!shared::text::is_valid_utf8(*value))
        return std::unexpected(Response::text(400, fmt::format("Invalid URL: path parameter `{}` is not valid UTF-8", name)));
    return std::string(*value);
}

}  // namespace velkora::http
