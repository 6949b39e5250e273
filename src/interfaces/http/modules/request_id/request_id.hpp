#pragma once
// Outermost layer: every request gets an id ("x-request-id" reused when it is visible text,
// else a new UUID v4), attached to the request and echoed on the response.
#include "interfaces/http/common/http_message.hpp"

#include <string>
#include <string_view>

namespace velkora::http {

inline constexpr std::string_view kRequestIdHeader = "x-request-id";

struct RequestId {
    std::string value;
};

Middleware request_id_middleware();

// The request's id, empty when the layer did not run.
std::string_view request_id_of(const Request& request);

}  // namespace velkora::http
