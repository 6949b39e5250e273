/*
 * Asks a 2.0.1 station to report the charging profiles that match the criteria, and refuses the
 * command for 1.6. The caller's request id is sent unchanged, and the result is the status text of
 * the answer, not the profiles. The purpose text goes through the same v201::profile_purpose that
 * clearing profiles uses, so a change there alters both commands.
 */
#include "application/charging/commands/station/command.hpp"
#include "application/charging/commands/v201/builders.hpp"

namespace velkora::app::commands {

template <>
struct Description<command::GetChargingProfiles> {
    static constexpr Names names{"get_charging_profiles", "GetChargingProfiles"};
    struct V16 {
        static constexpr std::string_view unsupported = "GetChargingProfiles is not supported for OCPP 1.6";
    };
    struct V201 {
        static m201::GetChargingProfilesRequest request(const std::string& cp, const command::GetChargingProfiles& c) {
            const auto& criteria = c.criteria;
            kBuilderLog.with(log::Level::info, "v2.0.1 GetChargingProfiles",
                             {{"charge_point_id", cp},
                              {"request_id", c.request_id},
                              {"evse_id", log_text(criteria.evse_id)},
                              {"purpose", log_text(criteria.purpose)}});
            // The EVSE id sits in the request itself, while purpose, stack level and profile ids
            // belong to the nested criterion. A purpose the caller left out stays unset.
            m201::GetChargingProfilesRequest request{
                .request_id = c.request_id,
                .evse_id = criteria.evse_id,
                .charging_profile = {
                    .charging_profile_purpose =
                        criteria.purpose ? std::optional(v201::profile_purpose(*criteria.purpose)) : std::nullopt,
                    .stack_level = criteria.stack_level}};
            // No ids is no id criterion; an id list that is sent must hold one.
            if (criteria.profile_ids && !criteria.profile_ids->empty()) {
                // The list is built inside the optional straight from the caller's ids, so 3 and 7
                // go out as one list of two.
                request.charging_profile.charging_profile_id.emplace(criteria.profile_ids->begin(),
                                                                     criteria.profile_ids->end());
            }
            return request;
        }
    };
};

}  // namespace velkora::app::commands

namespace velkora::app {
template CommandDispatcher::Async<std::string> CommandDispatcher::send(std::string, command::GetChargingProfiles);
}
