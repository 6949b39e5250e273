/*
 * Describes how a reservation is cancelled on a station of either OCPP version. Both requests
 * carry just the reservation id, but they are distinct types, so each version has its own builder,
 * which logs before it returns the request.
 */
#include "application/charging/commands/station/command.hpp"

namespace velkora::app::commands {

template <>
struct Description<command::CancelReservation> {
    static constexpr Names names{"cancel_reservation", "CancelReservation"};
    struct V16 {
        static m16::CancelReservationRequest request(const std::string& cp, const command::CancelReservation& c) {
            kBuilderLog.with(log::Level::info, "v1.6 CancelReservation",
                             {{"charge_point_id", cp}, {"reservation_id", c.reservation_id}});
            return {.reservation_id = c.reservation_id};
        }
    };
    struct V201 {
        static m201::CancelReservationRequest request(const std::string& cp, const command::CancelReservation& c) {
            kBuilderLog.with(log::Level::info, "v2.0.1 CancelReservation",
                             {{"charge_point_id", cp}, {"reservation_id", c.reservation_id}});
            return {.reservation_id = c.reservation_id};
        }
    };
};

}  // namespace velkora::app::commands

namespace velkora::app {
// Emits the send body for this command, which CommandDispatcher::cancel_reservation links against.
// It must follow the Description specialization above.
template CommandDispatcher::Async<std::string> CommandDispatcher::send(std::string, command::CancelReservation);
}
