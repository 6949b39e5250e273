/*
 * Maps the single `inoperative` flag and connector number to the availability request of either
 * OCPP version. The versions differ in how they address the target: 1.6 takes the connector number
 * itself, 2.0.1 an optional EVSE. Each builder logs the values it chose before returning the
 * request.
 */
#include "application/charging/commands/station/command.hpp"

namespace velkora::app::commands {

template <>
struct Description<command::ChangeAvailability> {
    static constexpr Names names{"change_availability", "ChangeAvailability"};
    struct V16 {
        static m16::ChangeAvailabilityRequest request(const std::string& cp, const command::ChangeAvailability& c) {
            const auto type = c.inoperative ? m16::AvailabilityType::Inoperative : m16::AvailabilityType::Operative;
            kBuilderLog.with(log::Level::info, "v1.6 ChangeAvailability",
                             {{"charge_point_id", cp},
                              {"connector_id", c.connector_id},
                              {"availability", shared::ocpp::to_string(type)}});
            // Connector 0 is sent unchanged, since OCPP 1.6 itself reads 0 as the whole charge
            // point.
            return {.connector_id = c.connector_id, .type = type};
        }
    };
    struct V201 {
        static m201::ChangeAvailabilityRequest request(const std::string& cp, const command::ChangeAvailability& c) {
            const auto status =
                c.inoperative ? m201::OperationalStatusEnum::Inoperative : m201::OperationalStatusEnum::Operative;
            // Connector 0 means the whole station: no EVSE is named.
            std::optional<m201::Evse> evse;
            // Connector 2 becomes EVSE 2 with no connector named inside it; 0 leaves `evse` empty
            // and is logged as "none".
            if (c.connector_id > 0) evse = m201::Evse{.id = c.connector_id};
            kBuilderLog.with(log::Level::info, "v2.0.1 ChangeAvailability",
                             {{"charge_point_id", cp},
                              {"evse_id", evse ? std::to_string(c.connector_id) : std::string("none")},
                              {"connector_id", c.connector_id},
                              {"availability", shared::ocpp::to_string(status)}});
            return {.evse = std::move(evse), .operational_status = status};
        }
    };
};

}  // namespace velkora::app::commands

namespace velkora::app {
// CommandDispatcher::change_availability links against this instantiation, which has to come after
// the specialization it uses.
template CommandDispatcher::Async<std::string> CommandDispatcher::send(std::string, command::ChangeAvailability);
}
