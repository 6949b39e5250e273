#pragma once
// CORS from the configured origins. Every OPTIONS request is answered here as a preflight (200,
// empty body); other responses get "access-control-allow-origin" when the origin is allowed.
#include "interfaces/http/common/http_message.hpp"

#include <string>
#include <vector>

namespace velkora::http {

struct CorsPolicy {
    bool any_origin = true;
    std::vector<std::string> origins;  // exact values, when not any_origin

    // Empty list, or an entry that is "*" once trimmed: any origin (logged as a warning).
    // Otherwise the entries that are valid header values. Logs the policy line.
    static CorsPolicy from_origins(const std::vector<std::string>& configured);

    // The allow-origin value for a request's origin, or empty when not allowed.
    std::string allow_origin_for(std::optional<std::string_view> origin) const;
};

Middleware cors_middleware(CorsPolicy policy);

}  // namespace velkora::http
