#pragma once
// Text path parameters: percent-decoded by the router, refused with a plain-text 400 when the
// decoded bytes are not UTF-8.
#include "interfaces/http/common/http_message.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace velkora::http {

std::expected<std::string, Response> path_text(const Request& request, std::string_view name);

}  // namespace velkora::http
