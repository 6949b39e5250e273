#include "application/charging/commands/v16/builders.hpp"
#include "application/charging/commands/v16/call.hpp"

namespace velkora::app::v16 {

using commands::kBuilderLog;
using commands::log_text;

Async<std::string> set_charging_profile(CommandSender& sender, std::string charge_point_id, std::int32_t evse_id,
                                        msg::ChargingProfile profile) {
    kBuilderLog.with(
        log::Level::info, "v1.6 SetChargingProfile",
        {{"charge_point_id", charge_point_id}, {"connector_id", evse_id}, {"profile_id", profile.charging_profile_id}});
    const msg::SetChargingProfileRequest request{.connector_id = evse_id, .cs_charging_profiles = std::move(profile)};
    co_return map_answer(co_await call<msg::SetChargingProfileResponse>(sender, std::move(charge_point_id), request),
                         status_of);
}

}  // namespace velkora::app::v16
