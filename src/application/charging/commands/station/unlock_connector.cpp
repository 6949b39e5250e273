/*
 * Builds the request to release a connector's lock. In 1.6 the connector number is enough, while
 * 2.0.1 needs an EVSE and a connector within it.
 */
#include "application/charging/commands/station/command.hpp"

namespace velkora::app::commands {

template <>
struct Description<command::UnlockConnector> {
    static constexpr Names names{"unlock_connector", "UnlockConnector"};
    struct V16 {
        static m16::UnlockConnectorRequest request(const std::string& cp, const command::UnlockConnector& c) {
            kBuilderLog.with(log::Level::info, "v1.6 UnlockConnector",
                             {{"charge_point_id", cp}, {"connector_id", c.connector_id}});
            // The number is passed on unchecked, so its range is for the caller to keep.
            return {.connector_id = c.connector_id};
        }
    };
    struct V201 {
        static m201::UnlockConnectorRequest request(const std::string& cp, const command::UnlockConnector& c) {
            // The station's connector number is taken as its EVSE, with that EVSE's first connector.
            kBuilderLog.with(log::Level::info, "v2.0.1 UnlockConnector",
                             {{"charge_point_id", cp}, {"evse_id", c.connector_id}, {"connector_id", 1}});
            // Connector 3 goes out as EVSE 3, connector 1. The 1 is also written in the log line,
            // so both must change together.
            return {.evse_id = c.connector_id, .connector_id = 1};
        }
    };
};

}  // namespace velkora::app::commands

namespace velkora::app {
template CommandDispatcher::Async<std::string> CommandDispatcher::send(std::string, command::UnlockConnector);
}
