#pragma once
// The handlers of the actions a 2.0.1 station sends, and what they share: their logger and the
// record namespace. Each takes the connection's handler and the request as read and checked by its
// route, and gives the response.
#include "application/charging/handlers/call_answer.hpp"
#include "application/charging/handlers/log_values.hpp"
#include "application/charging/handlers/ocpp_v201/handler.hpp"
#include "shared/logging/log.hpp"
#include "shared/ocpp/v201/messages.hpp"
#include "shared/time/rfc3339.hpp"

#include <boost/asio/awaitable.hpp>

#include <string_view>

namespace velkora::app::v201 {

namespace msg = shared::ocpp::v201;
using Json = nlohmann::json;
using shared::UtcTime;

inline constexpr log::Logger kLog("ocpp_v201");

template <class Request>
using Answer = boost::asio::awaitable<Reply<typename Request::Response>>;

Answer<msg::AuthorizeRequest> handle_authorize(Handler& handler, const msg::AuthorizeRequest& request);
Answer<msg::BootNotificationRequest> handle_boot_notification(Handler& handler,
                                                              const msg::BootNotificationRequest& request);
Answer<msg::DataTransferRequest> handle_data_transfer(Handler& handler, const msg::DataTransferRequest& request);
Answer<msg::FirmwareStatusNotificationRequest> handle_firmware_status_notification(
    Handler& handler, const msg::FirmwareStatusNotificationRequest& request);
Answer<msg::HeartbeatRequest> handle_heartbeat(Handler& handler, const msg::HeartbeatRequest& request);
Answer<msg::MeterValuesRequest> handle_meter_values(Handler& handler, const msg::MeterValuesRequest& request);
Answer<msg::NotifyEventRequest> handle_notify_event(Handler& handler, const msg::NotifyEventRequest& request);
Answer<msg::NotifyMonitoringReportRequest> handle_notify_monitoring_report(
    Handler& handler, const msg::NotifyMonitoringReportRequest& request);
Answer<msg::NotifyReportRequest> handle_notify_report(Handler& handler, const msg::NotifyReportRequest& request);
Answer<msg::ReportChargingProfilesRequest> handle_report_charging_profiles(
    Handler& handler, const msg::ReportChargingProfilesRequest& request);
Answer<msg::SecurityEventNotificationRequest> handle_security_event_notification(
    Handler& handler, const msg::SecurityEventNotificationRequest& request);
Answer<msg::StatusNotificationRequest> handle_status_notification(Handler& handler,
                                                                  const msg::StatusNotificationRequest& request);
Answer<msg::TransactionEventRequest> handle_transaction_event(Handler& handler,
                                                              const msg::TransactionEventRequest& request);

// The suffix of the report "received" lines: ", more coming" while parts follow.
inline std::string_view more_coming_suffix(bool tbc, std::string_view when_final) {
    return tbc ? ", more coming" : when_final;
}

}  // namespace velkora::app::v201
