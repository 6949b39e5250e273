/*
 * Turns a set of optional filters into the request that removes matching charging profiles from a
 * station, and returns the status text of the answer. The two free functions translate the purpose
 * text into each version's enum, and the request functions call them only when a purpose was
 * given. The 1.6 part can refuse a purpose before anything is sent. The 2.0.1 part splits the
 * filters between a profile id and a separate criteria record.
 */
#include "application/charging/commands/station/command.hpp"
#include "application/charging/commands/v16/builders.hpp"
#include "application/charging/commands/v201/builders.hpp"

namespace velkora::app::v16 {

// Both versions' names for the station-wide limit are accepted, so ChargingStationMaxProfile gives
// ChargePointMaxProfile. The match is exact and case-sensitive, and nullopt means that 1.6 has no
// such purpose.
std::optional<msg::ChargingProfilePurpose> clear_profile_purpose(std::string_view text) {
    if (text == "ChargePointMaxProfile" || text == "ChargingStationMaxProfile") {
        return msg::ChargingProfilePurpose::ChargePointMaxProfile;
    }
    if (text == "TxProfile") return msg::ChargingProfilePurpose::TxProfile;
    if (text == "TxDefaultProfile") return msg::ChargingProfilePurpose::TxDefaultProfile;
    return std::nullopt;
}

}  // namespace velkora::app::v16

namespace velkora::app::v201 {

msg::ChargingProfilePurposeEnum profile_purpose(std::string_view text) {
    if (text == "ChargingStationExternalConstraints")
        return msg::ChargingProfilePurposeEnum::ChargingStationExternalConstraints;
    // The 1.6 name is accepted beside the 2.0.1 one, so a caller can use either without knowing
    // the station's version.
    if (text == "ChargingStationMaxProfile" || text == "ChargePointMaxProfile")
        return msg::ChargingProfilePurposeEnum::ChargingStationMaxProfile;
    if (text == "TxProfile") return msg::ChargingProfilePurposeEnum::TxProfile;
    return msg::ChargingProfilePurposeEnum::TxDefaultProfile;
}

}  // namespace velkora::app::v201

namespace velkora::app::commands {

template <>
struct Description<command::ClearChargingProfile> {
    static constexpr Names names{"clear_charging_profile", "ClearChargingProfile"};
    struct V16 {
        // A purpose that 1.6 cannot name is refused: clearing another purpose in its place would
        // remove profiles nobody asked to remove.
        static std::expected<m16::ClearChargingProfileRequest, CommandError> request(
            const std::string& cp, const command::ClearChargingProfile& c) {
            kBuilderLog.with(log::Level::info, "v1.6 ClearChargingProfile",
                             {{"charge_point_id", cp},
                              {"criteria", fmt::format("id={} connector_id={} purpose={} stack_level={}",
                                                       log_text(c.profile_id), log_text(c.connector_or_evse_id),
                                                       log_text(c.purpose), log_text(c.stack_level))}});
            std::optional<m16::ChargingProfilePurpose> purpose;
            if (c.purpose) {
                purpose = v16::clear_profile_purpose(*c.purpose);
                // Without this check an unknown purpose would look the same as none, and the
                // request would go out with no purpose filter. For example,
                // ChargingStationExternalConstraints finds no 1.6 value, so the caller gets
                // "ChargingStationExternalConstraints is not available in OCPP 1.6".
                if (!purpose) {
                    return std::unexpected(
                        CommandError::unsupported_version(fmt::format("{} is not available in OCPP 1.6", *c.purpose)));
                }
            }
            return m16::ClearChargingProfileRequest{.id = c.profile_id,
                                                    .connector_id = c.connector_or_evse_id,
                                                    .charging_profile_purpose = purpose,
                                                    .stack_level = c.stack_level};
        }
    };
    struct V201 {
        static m201::ClearChargingProfileRequest request(const std::string& cp,
                                                         const command::ClearChargingProfile& c) {
            kBuilderLog.with(log::Level::info, "v2.0.1 ClearChargingProfile",
                             {{"charge_point_id", cp},
                              {"criteria", fmt::format("id={} evse_id={} purpose={} stack_level={}",
                                                       log_text(c.profile_id), log_text(c.connector_or_evse_id),
                                                       log_text(c.purpose), log_text(c.stack_level))}});
            m201::ClearChargingProfileRequest request{.charging_profile_id = c.profile_id};
            // The criteria record is made only when at least one of its fields is given: a command
            // with only profile id 5 goes out with the id and no criteria, while one with only
            // stack level 2 goes out with criteria and no id.
            if (c.connector_or_evse_id || c.purpose || c.stack_level) {
                request.charging_profile_criteria = m201::ClearChargingProfile{
                    .evse_id = c.connector_or_evse_id,
                    .charging_profile_purpose =
                        c.purpose ? std::optional(v201::profile_purpose(*c.purpose)) : std::nullopt,
                    .stack_level = c.stack_level};
            }
            return request;
        }
    };
};

}  // namespace velkora::app::commands

namespace velkora::app {
template CommandDispatcher::Async<std::string> CommandDispatcher::send(std::string, command::ClearChargingProfile);
}
