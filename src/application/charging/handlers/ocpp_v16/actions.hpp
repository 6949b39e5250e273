#pragma once
// The handlers of the actions a 1.6 station sends. Each takes the connection's handler and the
// CALL payload and gives the CALLRESULT payload, or FormationViolation for a payload that does
// not match its schema. None fails otherwise: storage failures change the answer at most.
#include "application/charging/handlers/ocpp_v16/ocpp_v16_handler.hpp"

#include <boost/asio/awaitable.hpp>

namespace velkora::app::v16 {

using ActionHandler = boost::asio::awaitable<V16Answer> (*)(const OcppHandlerV16&, const nlohmann::json&);

boost::asio::awaitable<V16Answer> handle_authorize(const OcppHandlerV16& handler, const nlohmann::json& payload);
boost::asio::awaitable<V16Answer> handle_boot_notification(const OcppHandlerV16& handler, const nlohmann::json& payload);
boost::asio::awaitable<V16Answer> handle_data_transfer(const OcppHandlerV16& handler, const nlohmann::json& payload);
boost::asio::awaitable<V16Answer> handle_diagnostics_status_notification(const OcppHandlerV16& handler,
                                                                         const nlohmann::json& payload);
boost::asio::awaitable<V16Answer> handle_firmware_status_notification(const OcppHandlerV16& handler,
                                                                      const nlohmann::json& payload);
boost::asio::awaitable<V16Answer> handle_heartbeat(const OcppHandlerV16& handler, const nlohmann::json& payload);
boost::asio::awaitable<V16Answer> handle_meter_values(const OcppHandlerV16& handler, const nlohmann::json& payload);
boost::asio::awaitable<V16Answer> handle_security_event_notification(const OcppHandlerV16& handler,
                                                                     const nlohmann::json& payload);
boost::asio::awaitable<V16Answer> handle_start_transaction(const OcppHandlerV16& handler, const nlohmann::json& payload);
boost::asio::awaitable<V16Answer> handle_status_notification(const OcppHandlerV16& handler,
                                                             const nlohmann::json& payload);
boost::asio::awaitable<V16Answer> handle_stop_transaction(const OcppHandlerV16& handler, const nlohmann::json& payload);

}  // namespace velkora::app::v16
