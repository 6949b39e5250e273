/*
 * Installs a charging profile on a 1.6 charge point and reports both the answer's status and the
 * profile as it was sent. The profile's times are first rewritten in UTC, then a version-neutral
 * copy is taken, and only then is the profile moved into the request. That order keeps the
 * reported copy equal to what went out.
 */
#include "application/charging/commands/v16/builders.hpp"
#include "application/charging/commands/v16/call.hpp"

namespace velkora::app::v16 {

using commands::kBuilderLog;

namespace {

// Keeps the point in time and drops the text form it was written in.
std::optional<UtcTime> sent_time(const std::optional<shared::ocpp::DateTime>& time) {
    if (!time) return std::nullopt;
    return time->instant();
}

// The profile goes out from its typed value: date-times as UTC "Z" texts, whatever offset the
// request used (1.6 writes a fraction only when there is one).
shared::ocpp::DateTime in_utc(const shared::ocpp::DateTime& time) { return shared::ocpp::DateTime::z(time.instant()); }

// Changes the notation, not the moment: 10:00:00+02:00 becomes 08:00:00Z. Absent times stay
// absent.
void write_times_in_utc(msg::ChargingProfile& p) {
    if (p.valid_from) p.valid_from = in_utc(*p.valid_from);
    if (p.valid_to) p.valid_to = in_utc(*p.valid_to);
    if (p.charging_schedule.start_schedule)
        p.charging_schedule.start_schedule = in_utc(*p.charging_schedule.start_schedule);
}

// Reads the profile without consuming it, because the request still needs it. Enum values become
// their protocol names and the schedule becomes JSON.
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
    // Must run before the copy below, whose schedule JSON would otherwise show the caller's
    // offsets instead of the times sent.
    write_times_in_utc(profile);
    // Has to be taken before the next statement moves the profile away. The evse_id argument
    // serves as the 1.6 connector number.
    auto sent = sent_profile(profile);
    const msg::SetChargingProfileRequest request{.connector_id = evse_id, .cs_charging_profiles = std::move(profile)};
    // The lambda moves out of sent by reference; sent is a local of this coroutine and outlives
    // the awaited call.
    co_return map_answer(co_await call<msg::SetChargingProfileResponse>(sender, std::move(charge_point_id), request),
                         [&](const msg::SetChargingProfileResponse& answer) {
                             return SetChargingProfileResult{.status = status_text(answer.status),
                                                             .sent = std::move(sent)};
                         });
}

}  // namespace velkora::app::v16
