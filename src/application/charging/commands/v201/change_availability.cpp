/*
 * Switches a 2.0.1 station or one of its EVSEs in or out of service, using the same arguments as
 * the 1.6 variant, and returns the answer's status as text.
 */
#include "application/charging/commands/v201/builders.hpp"
#include "application/charging/commands/v201/call.hpp"

namespace velkora::app::v201 {

using commands::kBuilderLog;
using commands::log_text;

Async<std::string> change_availability(CommandSender& sender, std::string charge_point_id, std::int32_t connector_id,
                                       bool inoperative) {
    const auto status = inoperative ? msg::OperationalStatusEnum::Inoperative : msg::OperationalStatusEnum::Operative;
    // Connector 0 means the whole station: no EVSE is named.
    std::optional<msg::Evse> evse;
    // The connector number is used as the EVSE id: 2 names EVSE 2, with no connector inside it.
    // Values below 1 leave the field empty.
    if (connector_id > 0) evse = msg::Evse{.id = connector_id};
    // Must read evse before the request moves it; for connector 0 the entry shows "none" beside
    // the original number.
    kBuilderLog.with(log::Level::info, "v2.0.1 ChangeAvailability",
                     {{"charge_point_id", charge_point_id},
                      {"evse_id", evse ? std::to_string(connector_id) : std::string("none")},
                      {"connector_id", connector_id},
                      {"availability", shared::ocpp::to_string(status)}});
    const msg::ChangeAvailabilityRequest request{.evse = std::move(evse), .operational_status = status};
    co_return map_answer(co_await call<msg::ChangeAvailabilityResponse>(sender, std::move(charge_point_id), request),
                         status_of);
}

}  // namespace velkora::app::v201
