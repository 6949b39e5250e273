/*
 * Asks a station to start charging for an id tag, in the 1.6 or the 2.0.1 form of the request.
 * There is no answer function here, and send is instantiated with a plain string result.
 */
#include "application/charging/commands/station/command.hpp"

namespace velkora::app::commands {

template <>
struct Description<command::RemoteStart> {
    static constexpr Names names{"remote_start", "RemoteStart"};
    struct V16 {
        static m16::RemoteStartTransactionRequest request(const std::string& cp, command::RemoteStart& c) {
            kBuilderLog.with(
                log::Level::info, "v1.6 RemoteStartTransaction",
                {{"charge_point_id", cp}, {"id_tag", c.id_tag}, {"connector_id", log_text(c.connector_id)}});
            // The tag is moved, which is why the log line above has to read it first.
            return {.connector_id = c.connector_id, .id_tag = std::move(c.id_tag)};
        }
    };
    struct V201 {
        static m201::RequestStartTransactionRequest request(const std::string& cp, command::RemoteStart& c) {
            kBuilderLog.with(log::Level::info, "v2.0.1 RequestStartTransaction",
                             {{"charge_point_id", cp}, {"id_tag", c.id_tag}, {"evse_id", log_text(c.connector_id)}});
            // The caller's connector number is used as the EVSE number: connector 2 goes out as
            // evse_id 2. The tag is sent as a Central token.
            return {.evse_id = c.connector_id,
                    .id_token = {.id_token = std::move(c.id_tag), .type = m201::IdTokenEnum::Central},
                    .remote_start_id = 1};
        }
    };
};

}  // namespace velkora::app::commands

namespace velkora::app {
template CommandDispatcher::Async<std::string> CommandDispatcher::send(std::string, command::RemoteStart);
}
