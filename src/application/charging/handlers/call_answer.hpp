#pragma once
// What the handling of one CALL gives back: the CALLRESULT payload, or the CALLERROR for a request
// the central system cannot take (unknown action, an action of the wrong direction, a payload that
// does not fit its action's schema). Action handlers give their typed response instead.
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

}  // namespace velkora::app
