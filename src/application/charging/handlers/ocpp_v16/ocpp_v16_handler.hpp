#pragma once
// The OCPP 1.6 message handling of one station connection: every inbound text frame is parsed
// (with one tolerant second attempt), a CALL is routed by its action to its handler and answered,
// and the station's answers to our own calls go to the command sender. The handler keeps no state
// between frames; everything that lasts lives in the shared services.
#include "domain/ports/ocpp_message_handler.hpp"

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velkora::shared {
class OcppFrame;
}

namespace velkora::app {

class BillingService;
class ChargePointService;
class CommandSender;
class EventBus;

// The shared objects of one server start that every 1.6 connection works through.
struct V16Services {
    std::shared_ptr<ChargePointService> charge_points;
    std::shared_ptr<BillingService> billing;
    std::shared_ptr<CommandSender> commands;
    std::shared_ptr<EventBus> events;
};

// A CALL answered with a CALLERROR instead of a CALLRESULT (details are always {}).
struct V16CallError {
    std::string code;  // "NotImplemented", "NotSupported", "FormationViolation"
    std::string description;

    bool operator==(const V16CallError&) const = default;
};

// What an action handler gives back: the CALLRESULT payload, or the CALLERROR to send.
using V16Answer = std::expected<nlohmann::json, V16CallError>;

class OcppHandlerV16 final : public domain::OcppMessageHandler {
public:
    OcppHandlerV16(std::string charge_point_id, V16Services services);

    // One text frame to the frame text to send back: the CALLRESULT or CALLERROR of a CALL;
    // nothing for a station's CALLRESULT / CALLERROR or for text that is no OCPP-J frame.
    boost::asio::awaitable<std::optional<std::string>> handle(std::string_view text) override;

    // The tolerant second attempt after the strict parser refused `text`: completes CALLRESULT
    // and CALLERROR arrays that lack trailing members and turns some nulls of 1.6 CALL payloads
    // into 0. Nothing when even that does not give a frame.
    static std::optional<shared::OcppFrame> sanitize_and_parse(std::string_view text);

    // The answer frame's text for a CALL.
    boost::asio::awaitable<std::string> handle_call(const std::string& unique_id, const std::string& action,
                                                    const nlohmann::json& payload) const;
    void handle_call_result(const std::string& unique_id, nlohmann::json payload) const;
    void handle_call_error(const std::string& unique_id, const std::string& error_code,
                           const std::string& error_description) const;

    // Every log line, event and service call of the action handlers uses this id.
    const std::string& charge_point_id() const noexcept { return charge_point_id_; }
    ChargePointService& charge_points() const noexcept { return *services_.charge_points; }
    BillingService& billing() const noexcept { return *services_.billing; }
    EventBus& events() const noexcept { return *services_.events; }
    const V16Services& services() const noexcept { return services_; }

private:
    std::string charge_point_id_;
    V16Services services_;
};

// Makes the handler of each new 1.6 connection (what the 1.6 adapter factory is given).
std::function<std::shared_ptr<domain::OcppMessageHandler>(const std::string&)> make_v16_handler_maker(
    V16Services services);

}  // namespace velkora::app
