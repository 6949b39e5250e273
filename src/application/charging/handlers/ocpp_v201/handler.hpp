#pragma once
// The OCPP 2.0.1 message handler of one station connection: reads each inbound frame (with a
// tolerant second attempt), routes CALLs by action to the action handlers and frames their
// answers, and hands the station's answers to CSMS calls to the command sender. It keeps no
// state between frames.
#include "application/charging/handlers/ocpp_v201/call_answer.hpp"
#include "domain/ports/ocpp_message_handler.hpp"
#include "shared/ocpp/frame.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velkora::app {

class BillingService;
class ChargePointService;
class CommandSender;
class DeviceReportStore;
class EventBus;

// The shared services of one server start that every 2.0.1 connection uses.
struct V201Services {
    std::shared_ptr<ChargePointService> charge_points;
    std::shared_ptr<BillingService> billing;
    std::shared_ptr<CommandSender> commands;
    std::shared_ptr<EventBus> events;
    std::shared_ptr<DeviceReportStore> device_reports;
};

class OcppHandlerV201 final : public domain::OcppMessageHandler {
public:
    OcppHandlerV201(std::string charge_point_id, V201Services services);

    // One text frame to the CALLRESULT or CALLERROR text for a CALL; nothing for a station's
    // answer or for text that is no frame even after the fallback.
    boost::asio::awaitable<std::optional<std::string>> handle(std::string_view text) override;

    // The fallback: completes CALLRESULT and CALLERROR arrays that lack trailing elements and
    // parses again. Nothing when that does not give a frame either.
    static std::optional<shared::OcppFrame> sanitize_and_parse(std::string_view text);

    boost::asio::awaitable<std::string> handle_call(const shared::OcppFrame::Call& call);
    void handle_call_result(const shared::OcppFrame::CallResult& result);
    void handle_call_error(const shared::OcppFrame::CallError& error);

    // Every log line, event, service call and stored report uses this id, never one from a payload.
    const std::string& charge_point_id() const noexcept { return charge_point_id_; }
    ChargePointService& charge_points() const noexcept { return *services_.charge_points; }
    BillingService& billing() const noexcept { return *services_.billing; }
    const std::shared_ptr<CommandSender>& commands() const noexcept { return services_.commands; }
    EventBus& events() const noexcept { return *services_.events; }
    DeviceReportStore& device_reports() const noexcept { return *services_.device_reports; }

private:
    std::string charge_point_id_;
    V201Services services_;
};

// Routes one CALL by its exact action name; a CALL that no handler takes is refused.
boost::asio::awaitable<CallAnswer> v201_action_matcher(OcppHandlerV201& handler, std::string_view action,
                                                       const nlohmann::json& payload);

// The 2.0.1 actions that only the central system sends.
bool is_csms_to_cs_action(std::string_view action) noexcept;

std::shared_ptr<domain::OcppMessageHandler> make_ocpp_handler_v201(std::string charge_point_id, V201Services services);

}  // namespace velkora::app
