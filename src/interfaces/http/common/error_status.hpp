#pragma once
// The one table from a service's error to the HTTP status of its REST answer.
#include "interfaces/http/common/http_message.hpp"
#include "shared/errors/domain_error.hpp"

namespace velkora::http {

// NotFound 404, Validation 400, Conflict 409, Unauthorized 401, Forbidden 403,
// ChargePointOffline 404 (like a command to a station that is not connected), CommandTimeout,
// Storage, StationCommand and Internal 500: a storage failure is the server's, never the
// caller's, and a failed station command is the station's or the link's (or it could not be made);
// Unavailable 503.
unsigned status_for(const shared::DomainError& error) noexcept;

// The envelope with status_for(error) and the error's display text.
Response error_response(const shared::DomainError& error);

}  // namespace velkora::http
