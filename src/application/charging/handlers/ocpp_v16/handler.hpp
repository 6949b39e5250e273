#pragma once
// The OCPP 1.6 message handling of one station connection: a frame that did not parse gets one
// tolerant second attempt, a CALL is routed by its action to its handler and answered, and the
// station's answers to our own calls go to the command sender. The handler keeps no state between
// frames; everything that lasts lives in the shared services.
#include "application/charging/handlers/call_answer.hpp"
#include "application/charging/handlers/station_handler.hpp"

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velkora::shared {
class OcppFrame;
}

namespace velkora::app::v16 {

class Handler final : public StationHandler {
public:
    Handler(std::string charge_point_id, OcppServices services)
        : StationHandler(std::move(charge_point_id), std::move(services)) {}

    // One frame to the frame text to send back: the CALLRESULT or CALLERROR of a CALL; nothing for
    // a station's CALLRESULT / CALLERROR or for text that is no OCPP-J frame.
    boost::asio::awaitable<std::optional<std::string>> handle_frame(const shared::InboundFrame& frame) override;

    // The tolerant second attempt after the strict parser refused `text`: completes CALLRESULT
    // and CALLERROR arrays that lack trailing members and turns some nulls of 1.6 CALL payloads
    // into 0. Nothing when even that does not give a frame.
    static std::optional<shared::OcppFrame> sanitize_and_parse(std::string_view text);

    // The CALLRESULT payload of a CALL, or its refusal.
    boost::asio::awaitable<CallAnswer> handle_call(std::string_view action, const nlohmann::json& payload);

    // What the routes use: a request is read by the schema and the checks of request_reader.hpp,
    // and a payload that does not read is refused with FormationViolation.
    static constexpr std::string_view kFailurePrefix = "";
    template <class Request>
    static std::expected<Request, std::string> read(const nlohmann::json& payload);
    // Logs ERROR `failure_log` with the station and the reader's error; the refusal carries the error.
    CallRefusal refuse(std::string_view failure_log, std::string error) const;
};

// Makes the handler of each new 1.6 connection.
domain::MessageHandlerMaker handler_maker(OcppServices services);

}  // namespace velkora::app::v16
