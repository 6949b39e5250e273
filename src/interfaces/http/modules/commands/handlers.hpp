#pragma once
// The station command endpoints under "/api/v1/charge-points/{charge_point_id}/": each sends one
// OCPP command to a connected station and answers with the station's reply in the envelope.
// Every request takes the same road: body or query first (the HTTP layer's plain rejections),
// then 404 for a station without a live session, then the handler's own checks, then the
// dispatcher (version choice, latency metric), then the answer; a CommandError is a 500.
#include "interfaces/http/router/route_decl.hpp"

#include <memory>
#include <span>
#include <vector>

namespace velkora::app {
class ChargePointService;
class ChargingProfileRecords;
class CommandDispatcher;
class DeviceReportStore;
class SessionRegistry;
class TransactionAdminService;
}  // namespace velkora::app

namespace velkora::http::commands {

struct CommandAppState {
    std::shared_ptr<app::SessionRegistry> registry;
    std::shared_ptr<app::CommandDispatcher> dispatcher;
    std::shared_ptr<app::ChargePointService> charge_point_service;
    std::shared_ptr<app::DeviceReportStore> device_report_store;
    // The remote stop's transaction lookup and completion.
    std::shared_ptr<app::TransactionAdminService> transactions;
    std::shared_ptr<app::ChargingProfileRecords> charging_profiles;
};

// Every command route, under "/api/v1/charge-points/{charge_point_id}/", behind authentication
// (viewers may only read).
std::span<const RouteDecl<CommandAppState>> command_routes();

// Its documented components: its records' and the answers without a record (commands_docs.cpp).
std::vector<openapi::Component> documented_components();

}  // namespace velkora::http::commands
