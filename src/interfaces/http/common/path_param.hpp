#pragma once
// Text path parameters: percent-decoded by the router, refused with a plain-text 400 when the
// decoded bytes are not UTF-8.
#include "interfaces/http/common/http_message.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace velkora::http {

std::expected<std::string, Response> path_text(const Request& request, std::string_view name);

// A decimal unsigned 32-bit path parameter (digits only, no sign); anything else is the same
// plain-text 400 before the handler runs.
std::expected<std::uint32_t, Response> path_u32(const Request& request, std::string_view name);

}  // namespace velkora::http
