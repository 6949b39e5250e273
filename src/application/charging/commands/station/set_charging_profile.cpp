/*
 * Takes a charging profile as JSON, checks it against the record of the station's OCPP version,
 * sends it with its times in UTC, and reports back what was sent. Data passes through three steps:
 * prepare parses the JSON into a ProfileFor, request rewrites the times and moves the profile into
 * the message, and answer reads the profile back out of that message. The helpers read_profile and
 * result_of are shared by both versions; the version structs supply the types, the time format and
 * the shape of the schedule.
 */
#include "application/charging/commands/station/command.hpp"

namespace velkora::app::commands {

namespace {

// The caller's profile as the version's record, for the EVSE it goes to.
template <class Profile>
struct ProfileFor {
    // Holds the command's evse_id for both versions; the 1.6 request sends it as the connector id.
    std::int32_t evse_id = 0;
    Profile profile;
};

// Reduces a date-time to its instant, dropping the written form, since the result holds points in
// time. An absent time stays absent.
std::optional<UtcTime> sent_time(const std::optional<shared::ocpp::DateTime>& time) {
    if (!time) return std::nullopt;
    return time->instant();
}

// The caller's JSON read as the version's profile record ("v1.6", "v2.0.1").
template <class Version, class Profile>
std::expected<ProfileFor<Profile>, CommandError> read_profile(std::string_view version,
                                                              const command::SetChargingProfile& c) {
    // The reader returns either the typed record or an error, whose text is put into the message
    // for the caller. The version string serves that message alone; the parsing rules come from
    // the Version type.
    auto record = Version::template read<Profile>(c.profile);
    if (!record) {
        return std::unexpected(
            CommandError::invalid_profile(fmt::format("Invalid {} ChargingProfile JSON: {}", version, record.error())));
    }
    return ProfileFor<Profile>{c.evse_id, std::move(*record)};
}

// The station's status and what was sent, in the form the stored record is made from.
template <class Profile>
SetChargingProfileResult result_of(std::string status, const Profile& p, std::int64_t profile_id,
                                   nlohmann::json schedule) {
    // The profile id and schedule come in as arguments because the versions name and shape them
    // differently; the fields read from p have the same names in both.
    SentChargingProfile sent{.profile_id = profile_id,
                             .stack_level = p.stack_level,
                             .purpose = std::string(shared::ocpp::to_string(p.charging_profile_purpose)),
                             .kind = std::string(shared::ocpp::to_string(p.charging_profile_kind)),
                             .recurrency_kind = std::nullopt,
                             .valid_from = sent_time(p.valid_from),
                             .valid_to = sent_time(p.valid_to),
                             .schedule = std::move(schedule)};
    // Set apart from the initializer because to_string needs a value, and the recurrency is absent
    // in profiles that do not repeat.
    if (p.recurrency_kind) sent.recurrency_kind = std::string(shared::ocpp::to_string(*p.recurrency_kind));
    return SetChargingProfileResult{.status = std::move(status), .sent = std::move(sent)};
}

}  // namespace

// The profile must fit the version's schema before anything is sent or counted. It goes out from its
// typed value: date-times as UTC "Z" texts, whatever offset the request used.
template <>
struct Description<command::SetChargingProfile> {
    static constexpr Names names{"set_charging_profile", "SetChargingProfile"};
    struct V16 {
        static std::expected<ProfileFor<m16::ChargingProfile>, CommandError> prepare(
            const command::SetChargingProfile& c) {
            return read_profile<Ocpp16, m16::ChargingProfile>("v1.6", c);
        }
        // 1.6 writes a fraction only when there is one.
        static shared::ocpp::DateTime in_utc(const shared::ocpp::DateTime& time) {
            // The instant is unchanged, and just the notation moves to UTC: 10:00:00+02:00 becomes
            // 08:00:00Z.
            return shared::ocpp::DateTime::z(time.instant());
        }
        // Changes the prepared profile in place and then moves it into the request, so in.profile
        // is spent after the call.
        static m16::SetChargingProfileRequest request(const std::string& cp, ProfileFor<m16::ChargingProfile>& in) {
            auto& p = in.profile;
            kBuilderLog.with(
                log::Level::info, "v1.6 SetChargingProfile",
                {{"charge_point_id", cp}, {"connector_id", in.evse_id}, {"profile_id", p.charging_profile_id}});
            if (p.valid_from) p.valid_from = in_utc(*p.valid_from);
            if (p.valid_to) p.valid_to = in_utc(*p.valid_to);
            if (p.charging_schedule.start_schedule)
                p.charging_schedule.start_schedule = in_utc(*p.charging_schedule.start_schedule);
            return {.connector_id = in.evse_id, .cs_charging_profiles = std::move(p)};
        }
        // Needs the request as well as the reply: the station returns a status, while the profile
        // now lives in the request. What is reported therefore has the UTC times that were sent.
        static SetChargingProfileResult answer(const m16::SetChargingProfileResponse& answer,
                                               const m16::SetChargingProfileRequest& request) {
            const auto& p = request.cs_charging_profiles;
            return result_of(status_text(answer.status), p, p.charging_profile_id, m16::to_json(p.charging_schedule));
        }
    };
    struct V201 {
        static std::expected<ProfileFor<m201::ChargingProfile>, CommandError> prepare(command::SetChargingProfile& c) {
            auto& profile = c.profile;
            // Accepts the 1.6 name of the station-wide limit for 2.0.1 stations too. The rename
            // has to happen before read_profile, because it works on the raw JSON and the 2.0.1
            // purpose has the other name. JSON that is not an object goes to the reader untouched.
            if (profile.is_object()) {
                if (auto purpose = profile.find("chargingProfilePurpose");
                    purpose != profile.end() && *purpose == "ChargePointMaxProfile") {
                    *purpose = "ChargingStationMaxProfile";
                }
            }
            return read_profile<Ocpp201, m201::ChargingProfile>("v2.0.1", c);
        }
        // 2.0.1 always writes three fraction digits.
        static shared::ocpp::DateTime in_utc(const shared::ocpp::DateTime& time) {
            // The same instant as in the 1.6 example would be written 08:00:00.000Z.
            return shared::ocpp::DateTime::millis(time.instant());
        }
        static m201::SetChargingProfileRequest request(const std::string& cp, ProfileFor<m201::ChargingProfile>& in) {
            auto& p = in.profile;
            kBuilderLog.with(log::Level::info, "v2.0.1 SetChargingProfile",
                             {{"charge_point_id", cp}, {"evse_id", in.evse_id}, {"profile_id", p.id}});
            if (p.valid_from) p.valid_from = in_utc(*p.valid_from);
            if (p.valid_to) p.valid_to = in_utc(*p.valid_to);
            // A 2.0.1 profile holds a list of schedules, each with its own optional start, so each
            // one is converted.
            for (auto& schedule : p.charging_schedule) {
                if (schedule.start_schedule) schedule.start_schedule = in_utc(*schedule.start_schedule);
            }
            return {.evse_id = in.evse_id, .charging_profile = std::move(p)};
        }
        static SetChargingProfileResult answer(const m201::SetChargingProfileResponse& answer,
                                               const m201::SetChargingProfileRequest& request) {
            const auto& p = request.charging_profile;
            // The schedule is reported as an array even when there is just one, whereas 1.6
            // reports its single schedule without an array around it. Code that reads the result
            // has to handle both shapes.
            auto schedule = nlohmann::json::array();
            for (const auto& one : p.charging_schedule) schedule.push_back(m201::to_json(one));
            return result_of(status_text(answer.status), p, p.id, std::move(schedule));
        }
    };
};

}  // namespace velkora::app::commands

namespace velkora::app {
template CommandDispatcher::Async<SetChargingProfileResult> CommandDispatcher::send(std::string,
                                                                                    command::SetChargingProfile);
}
