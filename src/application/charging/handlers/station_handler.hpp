#pragma once
// What the connection handlers of both OCPP versions hold: the station they speak for and the shared
// services they work through. The action handlers reach both through their version's handler.
#include "application/charging/handlers/ocpp_services.hpp"
#include "application/charging/ports/ocpp_message_handler.hpp"

#include <memory>
#include <string>
#include <utility>

namespace velkora::app {

class StationHandler : public OcppMessageHandler {
public:
    // Every log line, event, service call and stored report uses this id, never one from a payload.
    const std::string& charge_point_id() const noexcept { return charge_point_id_; }
    ChargePointService& charge_points() const noexcept { return *services_.charge_points; }
    BillingService& billing() const noexcept { return *services_.billing; }
    EventBus& events() const noexcept { return *services_.events; }
    const OcppServices& services() const noexcept { return services_; }

protected:
    StationHandler(std::string charge_point_id, OcppServices services)
        : charge_point_id_(std::move(charge_point_id)), services_(std::move(services)) {}

    std::string charge_point_id_;
    OcppServices services_;
};

// Makes a `Handler` for each new connection of its version.
template <class Handler>
MessageHandlerMaker make_handler_maker(OcppServices services) {
    return [services = std::move(services)](const std::string& charge_point_id) {
        return std::make_shared<Handler>(charge_point_id, services);
    };
}

}  // namespace velkora::app
