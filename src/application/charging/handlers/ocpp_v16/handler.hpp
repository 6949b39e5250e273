#pragma once
// The OCPP 1.6 connection handler: the shared protocol handling with the 1.6 policy (tolerant
// second attempt with a depth limit and null repair of some CALL members, FormationViolation for
// a payload that does not read) and the 1.6 routes.
#include "application/charging/handlers/protocol_handler.hpp"

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velkora::app::v16 {

class Handler final : public ProtocolHandler {
public:
    static const ProtocolPolicy kPolicy;

    Handler(std::string charge_point_id, OcppServices services)
        : ProtocolHandler(std::move(charge_point_id), std::move(services), kPolicy) {}

    // The tolerant second attempt after the strict parser refused `text`: completes CALLRESULT
    // and CALLERROR arrays that lack trailing members and turns some nulls of 1.6 CALL payloads
    // into 0. Nothing when even that does not give a frame.
    static std::optional<shared::OcppFrame> sanitize_and_parse(std::string_view text) {
        return repair_frame(kPolicy, text);
    }

    boost::asio::awaitable<CallAnswer> handle_call(std::string_view action, const nlohmann::json& payload) override;

    // What the routes use: a request is read by the schema and the checks of request_reader.hpp.
    template <class Request>
    static std::expected<Request, std::string> read(const nlohmann::json& payload);
};

// Makes the handler of each new 1.6 connection.
MessageHandlerMaker handler_maker(OcppServices services);

}  // namespace velkora::app::v16
