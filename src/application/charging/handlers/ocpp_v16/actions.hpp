#pragma once
// The handlers of the actions a 1.6 station sends. Each takes the connection's handler and the
// request as read and checked by its route, and gives the response. None fails otherwise: storage
// failures change the answer at most.
#include "application/charging/handlers/call_answer.hpp"
#include "application/charging/handlers/ocpp_v16/handler.hpp"
#include "shared/logging/log.hpp"
#include "shared/ocpp/v16/messages.hpp"

#include <boost/asio/awaitable.hpp>

namespace velkora::app::v16 {

namespace ocpp = shared::ocpp::v16;

inline constexpr log::Logger kLog("ocpp");

template <class Request>
using Answer = boost::asio::awaitable<Reply<typename Request::Response>>;

Answer<ocpp::AuthorizeRequest> handle_authorize(Handler& handler, const ocpp::AuthorizeRequest& request);
Answer<ocpp::BootNotificationRequest> handle_boot_notification(Handler& handler,
                                                               const ocpp::BootNotificationRequest& request);
Answer<ocpp::DataTransferRequest> handle_data_transfer(Handler& handler, const ocpp::DataTransferRequest& request);
Answer<ocpp::DiagnosticsStatusNotificationRequest> handle_diagnostics_status_notification(
    Handler& handler, const ocpp::DiagnosticsStatusNotificationRequest& request);
Answer<ocpp::FirmwareStatusNotificationRequest> handle_firmware_status_notification(
    Handler& handler, const ocpp::FirmwareStatusNotificationRequest& request);
Answer<ocpp::HeartbeatRequest> handle_heartbeat(Handler& handler, const ocpp::HeartbeatRequest& request);
Answer<ocpp::MeterValuesRequest> handle_meter_values(Handler& handler, const ocpp::MeterValuesRequest& request);
Answer<ocpp::SecurityEventNotificationRequest> handle_security_event_notification(
    Handler& handler, const ocpp::SecurityEventNotificationRequest& request);
Answer<ocpp::StartTransactionRequest> handle_start_transaction(Handler& handler,
                                                               const ocpp::StartTransactionRequest& request);
Answer<ocpp::StatusNotificationRequest> handle_status_notification(Handler& handler,
                                                                   const ocpp::StatusNotificationRequest& request);
Answer<ocpp::StopTransactionRequest> handle_stop_transaction(Handler& handler,
                                                             const ocpp::StopTransactionRequest& request);

}  // namespace velkora::app::v16
