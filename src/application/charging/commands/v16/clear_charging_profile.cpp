/*
 * Removes charging profiles from a 1.6 charge point by up to four optional criteria. The criteria
 * are logged as received, then clear_request turns them into a request or an error. An error ends
 * the command before anything is sent; otherwise the answer's status is returned as text.
 */
#include "application/charging/commands/v16/builders.hpp"
#include "application/charging/commands/v16/call.hpp"

namespace velkora::app::v16 {

using commands::kBuilderLog;
using commands::log_text;

std::optional<msg::ChargingProfilePurpose> clear_profile_purpose(std::string_view text) {
    // The 1.6 and 2.0.1 names of the station-wide maximum both lead to the single 1.6 purpose.
    if (text == "ChargePointMaxProfile" || text == "ChargingStationMaxProfile") {
        return msg::ChargingProfilePurpose::ChargePointMaxProfile;
    }
    if (text == "TxProfile") return msg::ChargingProfilePurpose::TxProfile;
    if (text == "TxDefaultProfile") return msg::ChargingProfilePurpose::TxDefaultProfile;
    // Unknown words end here as well, and so do known ones in another letter case, such as
    // "txprofile".
    return std::nullopt;
}

namespace {

// The request, or the refusal of a purpose that 1.6 cannot name: clearing another purpose in its
// place would remove profiles nobody asked to remove.
std::expected<msg::ClearChargingProfileRequest, CommandError> clear_request(const ClearChargingProfileArgs& args) {
    // Stays empty when the caller gave no purpose; a purpose that was given but has no mapping is
    // an error, so the two cases are not confused.
    std::optional<msg::ChargingProfilePurpose> purpose;
    if (args.purpose) {
        purpose = clear_profile_purpose(*args.purpose);
        if (!purpose) {
            return std::unexpected(
                CommandError::unsupported_version(fmt::format("{} is not available in OCPP 1.6", *args.purpose)));
        }
    }
    // Criteria that were not given stay absent in the request. The shared connector_or_evse_id is
    // read as a connector number here.
    return msg::ClearChargingProfileRequest{.id = args.profile_id,
                                            .connector_id = args.connector_or_evse_id,
                                            .charging_profile_purpose = purpose,
                                            .stack_level = args.stack_level};
}

}  // namespace

Async<std::string> clear_charging_profile(CommandSender& sender, std::string charge_point_id,
                                          ClearChargingProfileArgs args) {
    // Comes before the conversion, so a refused purpose still leaves an entry with the caller's
    // own word.
    kBuilderLog.with(log::Level::info, "v1.6 ClearChargingProfile",
                     {{"charge_point_id", charge_point_id},
                      {"criteria", fmt::format("id={} connector_id={} purpose={} stack_level={}",
                                               log_text(args.profile_id), log_text(args.connector_or_evse_id),
                                               log_text(args.purpose), log_text(args.stack_level))}});
    auto request = clear_request(args);
    // (Not co_return'ing a temporary built in the branch: g++ 12 destroys it twice.)
    if (!request) co_return std::unexpected(std::move(request.error()));
    co_return map_answer(co_await call<msg::ClearChargingProfileResponse>(sender, std::move(charge_point_id), *request),
                         status_of);
}

}  // namespace velkora::app::v16
