#pragma once
// The one table from a service's error (or a station command's) to the HTTP status of its REST
// answer.
#include "interfaces/http/common/http_message.hpp"
#include "shared/errors/domain_error.hpp"

namespace velkora::app {
class CommandError;
}

namespace velkora::http {

// NotFound 404, Validation 400, Conflict 409, Unauthorized 401, Forbidden 403,
// ChargePointOffline 404 (like a command to a station that is not connected), CommandTimeout
// and Storage 500: a storage failure is the server's, never the caller's.
unsigned status_for(const shared::DomainError& error) noexcept;

// The envelope with status_for(error) and the error's display text.
Response error_response(const shared::DomainError& error);

// A station command that failed, whatever the kind: 500 (the station or the link failed the
// call, or it could not be made).
unsigned status_for(const app::CommandError& error) noexcept;
// The envelope with status_for(error) and the error's message().
Response error_response(const app::CommandError& error);

}  // namespace velkora::http
