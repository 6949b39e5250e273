#pragma once
// What the handling of one CALL gives back: the CALLRESULT payload, or the CALLERROR for a request
// the central system cannot take (unknown action, an action of the wrong direction, a payload that
// does not fit its action's schema, data it could not store). Action handlers give their typed
// response instead.
#include <nlohmann/json.hpp>

#include <expected>
#include <string>

namespace velkora::app {

struct CallRefusal {
    std::string error_code;  // an OCPP-J error code: "NotImplemented", "FormationViolation" ...
    std::string description;

    bool operator==(const CallRefusal&) const = default;
};

using CallAnswer = std::expected<nlohmann::json, CallRefusal>;

// An action handler's answer: the response record of its request, or a refusal.
template <class Response>
using Reply = std::expected<Response, CallRefusal>;

// The answer to a station message whose data could not be stored: an InternalError, never a
// refusal of its content, so the station keeps the message and sends it again.
inline CallRefusal storage_refusal() { return {"InternalError", "Failed to store the message"}; }

}  // namespace velkora::app
