/*
 * Logs a ReportChargingProfiles message as one summary line followed by one line for each profile,
 * then answers with an empty response. Each part of a longer report is handled by itself, with the
 * request id in the summary line as the link between them.
 */
#include "application/charging/handlers/ocpp_v201/actions.hpp"

#include <fmt/format.h>

namespace velkora::app::v201 {

// The installed profiles are logged only; the stored charging profiles are not touched.
Answer<msg::ReportChargingProfilesRequest> handle_report_charging_profiles(Handler& handler, const msg::ReportChargingProfilesRequest& request) {
    const std::string& cp = handler.charge_point_id();
    // A missing tbc is read as false, so the summary treats the message as the last part.
    const bool tbc = request.tbc.value_or(false);
    kLog.with(log::Level::info,
              fmt::format("V201 ReportChargingProfiles received ({} profile(s){})", request.charging_profile.size(),
                          more_coming_suffix(tbc, "")),
              {{"charge_point_id", cp},
               {"request_id", request.request_id},
               {"evse_id", request.evse_id},
               {"charging_limit_source", msg::to_string(request.charging_limit_source)},
               {"tbc", tbc},
               {"profiles", request.charging_profile.size()}});

    // These lines carry the charge point and profile ids but not the request id, so they are tied
    // to their request through the summary line before them. An empty list logs the summary alone.
    for (const auto& profile : request.charging_profile) {
        // Held in a variable because the text and the fields both need it; the kind appears in the
        // fields only.
        const auto purpose = msg::to_string(profile.charging_profile_purpose);
        kLog.with(log::Level::info,
                  fmt::format("  Profile id={}, purpose={}, stack_level={}, schedules={}", profile.id, purpose,
                              profile.stack_level, profile.charging_schedule.size()),
                  {{"charge_point_id", cp},
                   {"profile_id", profile.id},
                   {"stack_level", profile.stack_level},
                   {"purpose", purpose},
                   {"kind", msg::to_string(profile.charging_profile_kind)},
                   {"schedules", profile.charging_schedule.size()}});
    }
    co_return msg::ReportChargingProfilesResponse{};
}

}  // namespace velkora::app::v201
