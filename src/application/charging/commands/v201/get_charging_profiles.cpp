/*
 * Asks a station to report the charging profiles that match the given criteria, and returns the
 * status of that request. The profiles are not in this result: the station reports them in
 * separate messages that carry the same request_id.
 */
#include "application/charging/commands/v201/builders.hpp"
#include "application/charging/commands/v201/call.hpp"

namespace velkora::app::v201 {

using commands::kBuilderLog;
using commands::log_text;

Async<std::string> get_charging_profiles(CommandSender& sender, std::string charge_point_id, std::int32_t request_id,
                                         GetChargingProfilesCriteria criteria) {
    kBuilderLog.with(log::Level::info, "v2.0.1 GetChargingProfiles",
                     {{"charge_point_id", charge_point_id},
                      {"request_id", request_id},
                      {"evse_id", log_text(criteria.evse_id)},
                      {"purpose", log_text(criteria.purpose)}});
    // Absent criteria stay unset and do not narrow the search. A purpose that is present but
    // unknown does narrow it, since profile_purpose turns it into TxDefaultProfile.
    msg::GetChargingProfilesRequest request{
        .request_id = request_id,
        .evse_id = criteria.evse_id,
        .charging_profile = {.charging_profile_purpose = criteria.purpose ? std::optional(profile_purpose(*criteria.purpose))
                                                                         : std::nullopt,
                             .stack_level = criteria.stack_level}};
    // No ids is no id criterion; an id list that is sent must hold one.
    if (criteria.profile_ids && !criteria.profile_ids->empty()) {
        // The ids are copied into a new list built in place, as the optional list is still empty
        // at this point.
        request.charging_profile.charging_profile_id.emplace(criteria.profile_ids->begin(),
                                                             criteria.profile_ids->end());
    }
    co_return map_answer(co_await call<msg::GetChargingProfilesResponse>(sender, std::move(charge_point_id), request),
                         status_of);
}

}  // namespace velkora::app::v201
