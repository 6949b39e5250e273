/*
 * Asks a station to drop charging profiles, picked by profile id, by criteria, or by both. The
 * purpose text is turned into the protocol enum by profile_purpose, which get_charging_profiles
 * uses as well.
 */
#include "application/charging/commands/v201/builders.hpp"
#include "application/charging/commands/v201/call.hpp"

namespace velkora::app::v201 {

using commands::kBuilderLog;
using commands::log_text;

// Matching is case-sensitive and does not fail: unknown text such as "txprofile" becomes
// TxDefaultProfile. The OCPP 1.6 name ChargePointMaxProfile is accepted for
// ChargingStationMaxProfile.
msg::ChargingProfilePurposeEnum profile_purpose(std::string_view text) {
    if (text == "ChargingStationExternalConstraints")
        return msg::ChargingProfilePurposeEnum::ChargingStationExternalConstraints;
    if (text == "ChargingStationMaxProfile" || text == "ChargePointMaxProfile")
        return msg::ChargingProfilePurposeEnum::ChargingStationMaxProfile;
    if (text == "TxProfile") return msg::ChargingProfilePurposeEnum::TxProfile;
    return msg::ChargingProfilePurposeEnum::TxDefaultProfile;
}

Async<std::string> clear_charging_profile(CommandSender& sender, std::string charge_point_id,
                                          ClearChargingProfileArgs args) {
    kBuilderLog.with(log::Level::info, "v2.0.1 ClearChargingProfile",
                     {{"charge_point_id", charge_point_id},
                      {"criteria", fmt::format("id={} evse_id={} purpose={} stack_level={}", log_text(args.profile_id),
                                               log_text(args.connector_or_evse_id), log_text(args.purpose),
                                               log_text(args.stack_level))}});
    msg::ClearChargingProfileRequest request{.charging_profile_id = args.profile_id};
    // The criteria object is built when at least one criterion is present, so a clear by id alone
    // carries no empty criteria. Presence is what counts, not the value: evse 0 or stack level 0
    // still makes a criterion.
    if (args.connector_or_evse_id || args.purpose || args.stack_level) {
        request.charging_profile_criteria =
            msg::ClearChargingProfile{.evse_id = args.connector_or_evse_id,
                                      .charging_profile_purpose =
                                          args.purpose ? std::optional(profile_purpose(*args.purpose)) : std::nullopt,
                                      .stack_level = args.stack_level};
    }
    co_return map_answer(co_await call<msg::ClearChargingProfileResponse>(sender, std::move(charge_point_id), request),
                         status_of);
}

}  // namespace velkora::app::v201
