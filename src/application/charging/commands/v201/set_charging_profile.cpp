/*
 * Installs a charging profile on an evse and returns the station's status together with a record
 * of the profile as it was sent. The times are first rewritten in UTC, then the record is taken,
 * then the profile is moved into the request. This order makes the record agree with the message.
 */
#include "application/charging/commands/v201/builders.hpp"
#include "application/charging/commands/v201/call.hpp"

namespace velkora::app::v201 {

using commands::kBuilderLog;

namespace {

// Keeps a missing time missing; otherwise drops the text form and keeps the instant.
std::optional<UtcTime> sent_time(const std::optional<shared::ocpp::DateTime>& time) {
    if (!time) return std::nullopt;
    return time->instant();
}

// The profile goes out from its typed value: date-times as UTC "Z" texts, whatever offset the
// request used (2.0.1 always writes three fraction digits).
shared::ocpp::DateTime in_utc(const shared::ocpp::DateTime& time) {
    // The instant does not change, just its text: 12:00:00+02:00 becomes 10:00:00.000Z.
    return shared::ocpp::DateTime::millis(time.instant());
}

// Changes the profile in place and leaves absent times absent. A date-time field added to the
// profile later needs a line here too.
void write_times_in_utc(msg::ChargingProfile& p) {
    if (p.valid_from) p.valid_from = in_utc(*p.valid_from);
    if (p.valid_to) p.valid_to = in_utc(*p.valid_to);
    for (auto& schedule : p.charging_schedule) {
        if (schedule.start_schedule) schedule.start_schedule = in_utc(*schedule.start_schedule);
    }
}

// Copies from the profile and leaves it intact, as the caller still has to send it.
SentChargingProfile sent_profile(const msg::ChargingProfile& p) {
    SentChargingProfile sent{.profile_id = p.id,
                             .stack_level = p.stack_level,
                             .purpose = std::string(shared::ocpp::to_string(p.charging_profile_purpose)),
                             .kind = std::string(shared::ocpp::to_string(p.charging_profile_kind)),
                             .recurrency_kind = std::nullopt,
                             .valid_from = sent_time(p.valid_from),
                             .valid_to = sent_time(p.valid_to),
                             .schedule = nlohmann::json::array()};
    // The array starts out as an empty JSON array, not null, and holds the schedules in profile
    // order.
    for (const auto& schedule : p.charging_schedule) sent.schedule.push_back(msg::to_json(schedule));
    if (p.recurrency_kind) sent.recurrency_kind = std::string(shared::ocpp::to_string(*p.recurrency_kind));
    return sent;
}

}  // namespace

Async<SetChargingProfileResult> set_charging_profile(CommandSender& sender, std::string charge_point_id,
                                                     std::int32_t evse_id, msg::ChargingProfile profile) {
    kBuilderLog.with(
        log::Level::info, "v2.0.1 SetChargingProfile",
        {{"charge_point_id", charge_point_id}, {"evse_id", evse_id}, {"profile_id", profile.id}});
    write_times_in_utc(profile);
    // Must stay between the UTC rewrite and the move below: earlier it would record the old
    // offsets, later it would read a moved-from profile.
    auto sent = sent_profile(profile);
    const msg::SetChargingProfileRequest request{.evse_id = evse_id, .charging_profile = std::move(profile)};
    co_return map_answer(co_await call<msg::SetChargingProfileResponse>(sender, std::move(charge_point_id), request),
                         [&](const msg::SetChargingProfileResponse& answer) {
                             // The record is captured by reference and moved into the result; it
                             // lives in the coroutine frame, so it outlasts the wait for the
                             // answer.
                             return SetChargingProfileResult{.status = status_text(answer.status),
                                                             .sent = std::move(sent)};
                         });
}

}  // namespace velkora::app::v201
