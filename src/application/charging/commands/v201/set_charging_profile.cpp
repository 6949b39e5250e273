#include "application/charging/commands/v201/builders.hpp"
#include "application/charging/commands/v201/call.hpp"

namespace velkora::app::v201 {

using commands::kBuilderLog;
using commands::log_text;

Async<std::string> set_charging_profile(CommandSender& sender, std::string charge_point_id, std::int32_t evse_id,
                                        msg::ChargingProfile profile) {
    kBuilderLog.with(log::Level::info, "v2.0.1 SetChargingProfile",
                     {{"charge_point_id", charge_point_id}, {"evse_id", evse_id}, {"profile_id", profile.id}});
    const msg::SetChargingProfileRequest request{.evse_id = evse_id, .charging_profile = std::move(profile)};
    co_return map_answer(co_await call<msg::SetChargingProfileResponse>(sender, std::move(charge_point_id), request),
                         status_of);
}

}  // namespace velkora::app::v201
