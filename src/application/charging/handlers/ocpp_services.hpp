#pragma once
// The shared objects of one server start that every station connection works through.
#include <cstdint>
#include <memory>

namespace velkora::app {

class BillingService;
class ChargePointService;
class CommandSender;
class DeviceReportStore;
class EventBus;
class HeartbeatRecorder;

struct OcppServices {
    std::shared_ptr<ChargePointService> charge_points;
    std::shared_ptr<BillingService> billing;
    std::shared_ptr<CommandSender> commands;
    std::shared_ptr<EventBus> events;
    std::shared_ptr<DeviceReportStore> device_reports{};  // 2.0.1 reports only
    // Seconds between heartbeats that the boot answer asks of a station (`server.heartbeat_interval`).
    std::int32_t heartbeat_interval = 300;
    // Stores heartbeats behind their answers; without it (a handler built on its own) each
    // heartbeat's write is awaited.
    std::shared_ptr<HeartbeatRecorder> heartbeats = nullptr;
};

}  // namespace velkora::app
