#pragma once
// What an action handler gives back for one CALL: the CALLRESULT payload, or the CALLERROR for a
// request the central system cannot take (unknown action, an action of the wrong direction, a
// payload that does not fit its action's schema).
#include <nlohmann/json.hpp>

#include <expected>
#include <string>

namespace velkora::app {

struct CallRefusal {
    std::string error_code;  // an OCPP-J error code: "NotImplemented", "FormatViolation" ...
    std::string description;

    bool operator==(const CallRefusal&) const = default;
};

using CallAnswer = std::expected<nlohmann::json, CallRefusal>;

}  // namespace velkora::app
