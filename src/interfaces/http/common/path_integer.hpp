#pragma once
// Integer path parameters: a segment that is not a decimal number of the target width is refused
// with a plain-text 400 before the handler does anything.
#include "interfaces/http/common/http_message.hpp"

#include <cstdint>
#include <expected>
#include <string_view>

namespace velkora::http {

std::expected<std::int32_t, Response> path_i32(const Request& request, std::string_view name);
std::expected<std::uint32_t, Response> path_u32(const Request& request, std::string_view name);

}  // namespace velkora::http
