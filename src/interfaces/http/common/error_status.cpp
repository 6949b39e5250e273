#include "interfaces/http/common/error_status.hpp"

#include "application/charging/commands/command_error.hpp"
#include "interfaces/http/common/api_response.hpp"

namespace velkora::http {

unsigned status_for(const shared::DomainError& error) noexcept {
    using Kind = shared::DomainError::Kind;
    switch (error.kind()) {
        case Kind::NotFound: return 404;
        case Kind::Validation: return 400;
        case Kind::Conflict: return 409;
        case Kind::Unauthorized: return 401;
        case Kind::Forbidden: return 403;
        case Kind::ChargePointOffline: return 404;
        case Kind::CommandTimeout: return 500;
        case Kind::Storage: return 500;
    }
    return 500;
}

Response error_response(const shared::DomainError& error) {
    return error_response(status_for(error), error.display());
}

unsigned status_for(const app::CommandError&) noexcept { return 500; }

Response error_response(const app::CommandError& error) { return error_response(status_for(error), error.message()); }

}  // namespace velkora::http
