#include "application/charging/commands/v16/builders.hpp"
#include "application/charging/commands/v16/call.hpp"

namespace velkora::app::v16 {

using commands::kBuilderLog;

namespace {

std::optional<UtcTime> sent_time(const std::optional<shared::ocpp::DateTime>& time) {
    if (!time) return std::nullopt;
    return time->instant();
}

SentChargingProfile sent_profile(const msg::ChargingProfile& p) {
    SentChargingProfile sent{.profile_id = p.charging_profile_id,
                             .stack_level = p.stack_level,
                             .purpose = std::string(shared::ocpp::to_string(p.charging_profile_purpose)),
                             .kind = std::string(shared::ocpp::to_string(p.charging_profile_kind)),
                             .recurrency_kind = std::nullopt,
                             .valid_from = sent_time(p.valid_from),
                             .valid_to = sent_time(p.valid_to),
                             .schedule = msg::to_json(p.charging_schedule)};
    if (p.recurrency_kind) sent.recurrency_kind = std::string(shared::ocpp::to_string(*p.recurrency_kind));
    return sent;
}

}  // namespace

Async<SetChargingProfileResult> set_charging_profile(CommandSender& sender, std::string charge_point_id,
                                                     std::int32_t evse_id, msg::ChargingProfile profile) {
    kBuilderLog.with(
        log::Level::info, "v1.6 SetChargingProfile",
        {{"charge_point_id", charge_point_id}, {"connector_id", evse_id}, {"profile_id", profile.charging_profile_id}});
    auto sent = sent_profile(profile);
    const msg::SetChargingProfileRequest request{.connector_id = evse_id, .cs_charging_profiles = std::move(profile)};
    co_return map_answer(co_await call<msg::SetChargingProfileResponse>(sender, std::move(charge_point_id), request),
                         [&](const msg::SetChargingProfileResponse& answer) {
                             return SetChargingProfileResult{.status = status_text(answer.status),
                                                             .sent = std::move(sent)};
                         });
}

}  // namespace velkora::app::v16
