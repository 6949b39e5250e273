#include "application/charging/commands/v16/builders.hpp"
#include "application/charging/commands/v16/call.hpp"

namespace velkora::app::v16 {

using commands::kBuilderLog;
using commands::log_text;

std::optional<msg::ChargingProfilePurpose> clear_profile_purpose(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    if (*text == "ChargePointMaxProfile" || *text == "ChargingStationMaxProfile") {
        return msg::ChargingProfilePurpose::ChargePointMaxProfile;
    }
    if (*text == "TxProfile") return msg::ChargingProfilePurpose::TxProfile;
    return msg::ChargingProfilePurpose::TxDefaultProfile;
}

Async<std::string> clear_charging_profile(CommandSender& sender, std::string charge_point_id,
                                          ClearChargingProfileArgs args) {
    kBuilderLog.with(log::Level::info, "v1.6 ClearChargingProfile",
                     {{"charge_point_id", charge_point_id},
                      {"criteria", fmt::format("id={} connector_id={} purpose={} stack_level={}",
                                               log_text(args.profile_id), log_text(args.connector_or_evse_id),
                                               log_text(args.purpose), log_text(args.stack_level))}});
    const msg::ClearChargingProfileRequest request{.id = args.profile_id,
                                                   .connector_id = args.connector_or_evse_id,
                                                   .charging_profile_purpose = clear_profile_purpose(args.purpose),
                                                   .stack_level = args.stack_level};
    co_return map_answer(co_await call<msg::ClearChargingProfileResponse>(sender, std::move(charge_point_id), request),
                         status_of);
}

}  // namespace velkora::app::v16
