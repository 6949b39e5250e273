#pragma once
// The message handling of one station connection, alike for both OCPP versions: a frame that did
// not parse gets one tolerant second attempt, a CALL is routed by its action to its handler and
// answered, and the station's answers to our own calls go to the command sender. What differs
// between the versions is spelled out in their ProtocolPolicy. The handler keeps no state between
// frames; everything that lasts lives in the shared services.
#include "application/charging/handlers/call_answer.hpp"
#include "application/charging/handlers/station_handler.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace velkora::shared {
class OcppFrame;
}
namespace velkora::shared::ocpp {
struct ActionInfo;
}

namespace velkora::app {

// CALL payload members that some stations send as null where the schema wants an integer.
struct NullableIntegers {
    std::string_view action;
    std::array<std::string_view, 2> members;  // an empty name is no member
};

struct ProtocolPolicy {
    std::string_view log_target;  // the version's log component ("ocpp", "ocpp_v201")
    // The frame-level log lines, each in the version's own wording.
    struct Texts {
        std::string_view raw_message;         // "...: <frame>" at DEBUG
        std::string_view parser_failed;       // WARN before the second attempt
        std::string_view sanitize_failed;     // ERROR when that fails too
        std::string_view fallback_ok;         // INFO when it succeeds
        std::string_view missing_error_code;  // WARN "<text> <id>, defaulting to NotImplemented"
        std::string_view call;
        std::string_view call_result;
        std::string_view call_error;
        // A CALL of an action only the central system sends.
        std::string_view central_system_action;
        std::string_view station_noun;  // "... is sent by the central system, not by a <noun>"
        std::string_view unknown_action;
    } texts;
    // Refusal code of a payload that does not read as its request.
    std::string_view format_error_code;
    // Before "Failed to parse <action>" when a route names no failure line of its own.
    std::string_view failure_prefix;
    // Depth rule of the second attempt: input nested deeper than the frame reader allows ends it
    // (else the generic reader takes any depth).
    bool fallback_limits_depth = false;
    // Whether text that is not JSON at all gets the second attempt (it can only fail again).
    bool fallback_retries_invalid_json = true;
    // CALL members repaired from null to 0 by the second attempt.
    std::span<const NullableIntegers> null_to_zero;
};

class ProtocolHandler : public StationHandler {
public:
    // One frame to the frame text to send back: the CALLRESULT or CALLERROR of a CALL; nothing for
    // a station's CALLRESULT / CALLERROR or for text that is no OCPP-J frame even after the fallback.
    boost::asio::awaitable<std::optional<std::string>> handle_frame(const shared::InboundFrame& frame) final;

    // The CALLRESULT payload of a CALL, or its refusal.
    virtual boost::asio::awaitable<CallAnswer> handle_call(std::string_view action, const nlohmann::json& payload) = 0;

    // Logs ERROR `failure_log` with the station and the reader's error; the refusal carries the
    // error under the version's format error code.
    CallRefusal refuse(std::string_view failure_log, std::string error) const;

    // The tolerant second attempt after the strict parser refused `text`: completes CALLRESULT and
    // CALLERROR arrays that lack trailing members and repairs the policy's null members of a CALL.
    static std::optional<shared::OcppFrame> repair_frame(const ProtocolPolicy& policy, std::string_view text);

    // What an action no route takes is: one only the central system sends, a defined station
    // message that we do not act on and whose answer has no required member, or unknown.
    enum class Unrouted { central_system_action, acknowledged, unknown };
    // The kind of an action from its row of the version's action table (null: not in it).
    static Unrouted unrouted_kind(const shared::ocpp::ActionInfo* found) noexcept;
    // NotSupported, `{}` or NotImplemented respectively, each logged in the version's words.
    CallAnswer answer_unrouted(std::string_view action, Unrouted kind) const;

    const ProtocolPolicy& policy() const noexcept { return policy_; }

protected:
    ProtocolHandler(std::string charge_point_id, OcppServices services, const ProtocolPolicy& policy)
        : StationHandler(std::move(charge_point_id), std::move(services)), policy_(policy) {}

private:
    const ProtocolPolicy& policy_;
};

}  // namespace velkora::app
