#pragma once
// The OCPP 2.0.1 connection handler: the shared protocol handling with the 2.0.1 policy (the
// second attempt only completes station answers, any Heartbeat payload is taken, FormatViolation
// for a payload that does not read) and the 2.0.1 routes.
#include "application/charging/handlers/protocol_handler.hpp"

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velkora::app::v201 {

class Handler final : public ProtocolHandler {
public:
    static const ProtocolPolicy kPolicy;

    Handler(std::string charge_point_id, OcppServices services)
        : ProtocolHandler(std::move(charge_point_id), std::move(services), kPolicy) {}

    // The fallback: completes CALLRESULT and CALLERROR arrays that lack trailing elements and
    // parses again. Nothing when that does not give a frame either.
    static std::optional<shared::OcppFrame> sanitize_and_parse(std::string_view text) {
        return repair_frame(kPolicy, text);
    }

    boost::asio::awaitable<CallAnswer> handle_call(std::string_view action, const nlohmann::json& payload) override;

    // What the routes use: a request is read by the schema and the checks of request_reader.hpp.
    template <class Request>
    static std::expected<Request, std::string> read(const nlohmann::json& payload);

    // 2.0.1 only: the station's answers to our calls and its stored device reports.
    const std::shared_ptr<CommandSender>& commands() const noexcept { return services_.commands; }
    DeviceReportStore& device_reports() const noexcept { return *services_.device_reports; }
};

// Makes the handler of each new 2.0.1 connection.
MessageHandlerMaker handler_maker(OcppServices services);

}  // namespace velkora::app::v201
