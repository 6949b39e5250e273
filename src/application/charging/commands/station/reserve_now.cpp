/*
 * Builds the reservation request for either OCPP version from one command. Both carry the
 * reservation id, expiry and tag; they differ in how the connector and the parent tag are treated.
 */
#include "application/charging/commands/station/command.hpp"

namespace velkora::app::commands {

template <>
struct Description<command::ReserveNow> {
    static constexpr Names names{"reserve_now", "ReserveNow"};
    struct V16 {
        static m16::ReserveNowRequest request(const std::string& cp, command::ReserveNow& c) {
            kBuilderLog.with(log::Level::info, "v1.6 ReserveNow",
                             {{"charge_point_id", cp},
                              {"reservation_id", c.reservation_id},
                              {"connector_id", c.connector_id},
                              {"id_tag", c.id_tag}});
            // Connector 0 is passed on as it is here, while the 2.0.1 builder leaves it out. The
            // two tags are moved, so c must not be read for them after this.
            return {.connector_id = c.connector_id,
                    .expiry_date = ocpp_time(c.expiry_date),
                    .id_tag = std::move(c.id_tag),
                    .parent_id_tag = std::move(c.parent_id_tag),
                    .reservation_id = c.reservation_id};
        }
    };
    struct V201 {
        static m201::ReserveNowRequest request(const std::string& cp, command::ReserveNow& c) {
            kBuilderLog.with(log::Level::info, "v2.0.1 ReserveNow",
                             {{"charge_point_id", cp},
                              {"reservation_id", c.reservation_id},
                              {"evse_id", c.connector_id},
                              {"id_tag", c.id_tag}});
            // The parent id tag has no place in the 2.0.1 request.
            m201::ReserveNowRequest request{
                .id = c.reservation_id,
                .expiry_date_time = ocpp_time(c.expiry_date),
                .id_token = {.id_token = std::move(c.id_tag), .type = m201::IdTokenEnum::Central}};
            // Just a positive number names an EVSE: 2 sets evse_id to 2, while 0 leaves the field
            // unset, so the reservation is not tied to one EVSE. The log line above still shows
            // the 0.
            if (c.connector_id > 0) request.evse_id = c.connector_id;
            return request;
        }
    };
};

}  // namespace velkora::app::commands

namespace velkora::app {
template CommandDispatcher::Async<std::string> CommandDispatcher::send(std::string, command::ReserveNow);
}
