// Charging profiles (set, list, clear, request) and composite schedules. What a station accepted
// is stored through ChargingProfileRecords.
#include "application/charging/commands/dispatcher.hpp"
#include "application/charging/services/charging_profile_records.hpp"
#include "interfaces/http/modules/commands/dto.hpp"
#include "interfaces/http/modules/commands/handler_support.hpp"

namespace velkora::http::commands {

namespace {

// Turns a stored profile into its reply form. Creation and update times are reformatted as RFC
// 3339 text, while the schedule is passed on as the JSON text already held.
ChargingProfileDto profile_dto(const domain::ChargingProfile& p) {
    ChargingProfileDto dto{.id = p.id,
                           .charge_point_id = p.charge_point_id,
                           .evse_id = p.evse_id,
                           .profile_id = p.profile_id,
                           .stack_level = p.stack_level,
                           .purpose = p.purpose,
                           .kind = p.kind,
                           .recurrency_kind = p.recurrency_kind,
                           .valid_from = std::nullopt,
                           .valid_to = std::nullopt,
                           .schedule_json = p.schedule_json,
                           .is_active = p.is_active,
                           .created_at = shared::format_rfc3339(p.created_at),
                           .updated_at = shared::format_rfc3339(p.updated_at)};
    // The two validity bounds are optional and start as nullopt above. Each is formatted only when
    // it is set, since reading an empty optional is undefined behaviour; an open-ended profile
    // keeps nullopt.
    if (p.valid_from) dto.valid_from = shared::format_rfc3339(*p.valid_from);
    if (p.valid_to) dto.valid_to = shared::format_rfc3339(*p.valid_to);
    return dto;
}

// Sends the profile to the station first and records it only after acceptance, so a failed
// dispatch or a refusal leaves the stored records as they were.
Reply set_charging_profile(const CommandAppState& state, Request& request) {
    auto command = command_with_body<SetChargingProfileRequest>(state, request);
    if (!command) co_return std::move(command.error());
    // A reference into command, which lives in the coroutine frame, so it stays valid across both
    // awaits below.
    const auto& cp = command->charge_point_id;
    const auto evse_id = command->body.evse_id;
    // The profile is moved out of the body here and must not be read from it again. The record
    // step uses result->sent instead.
    auto result = co_await state.dispatcher->set_charging_profile(cp, evse_id, std::move(command->body.charging_profile));
    if (!result) co_return command_failure(result.error());
    // A refusal is still an answer from the station, so it goes out through ok() with the
    // station's status. Clients have to read that status to tell a refusal from success.
    if (!mentions(result->status, "Accepted")) {
        co_return ok(CommandResponse{result->status, "Charging profile rejected by station"});
    }
    // Stores what the dispatcher reports as sent, under the same station and EVSE the command was
    // addressed to.
    auto saved = co_await state.charging_profiles->record_accepted(cp, evse_id, result->sent);
    // The station holds the profile, our record of it is missing: not a success.
    if (!saved) co_return error_response(saved.error());
    co_return ok(CommandResponse{result->status, "Charging profile set"});
}

// Answers from the stored records alone; no command is dispatched, so the list shows what was
// recorded and not what the station reports now.
Reply list_charging_profiles(const CommandAppState& state, Request& request) {
    auto cp = path_text(request, "charge_point_id");
    if (!cp) co_return std::move(cp.error());
    auto query = read_query<ChargingProfileQueryParams>(request);
    if (!query) co_return std::move(query.error());
    // A query without active_only counts as true. Only an explicit false passes false to the
    // lookup.
    auto rows = co_await state.charging_profiles->list(*cp, query->active_only.value_or(true));
    if (!rows) co_return error_response(rows.error());
    ChargingProfileListResponse response;
    // With no rows the loop does nothing and the reply is a success with an empty list.
    for (const auto& row : *rows) response.profiles.push_back(profile_dto(row));
    co_return ok(std::move(response));
}

// Clears on the station first, then deactivates the matching records. The records change only
// after the station has accepted, and they are deactivated rather than removed.
Reply clear_charging_profile(const CommandAppState& state, Request& request) {
    auto command = command_with_body<ClearChargingProfileRequest>(state, request);
    if (!command) co_return std::move(command.error());
    const auto& cp = command->charge_point_id;
    const auto& body = command->body;
    // Another purpose in its place would clear profiles nobody asked to clear.
    if (body.charging_profile_purpose && !app::is_profile_purpose(*body.charging_profile_purpose)) {
        co_return bad_request(fmt::format("Unknown charging profile purpose: {}", *body.charging_profile_purpose));
    }
    // Read before the command is awaited, so the records are later matched under the version known
    // at sending time, even if the registry changes during the wait.
    const auto version = state.registry->get_version(cp);
    // Named, not a temporary inside the co_await: g++ 12 destroys such temporaries twice.
    app::ClearChargingProfileArgs criteria{body.charging_profile_id, body.evse_id, body.charging_profile_purpose,
                                           body.stack_level};
    // Moving criteria leaves the body intact: it was filled with copies, because body is a const
    // reference and its fields are needed again for the records.
    auto status = co_await state.dispatcher->clear_charging_profile(cp, std::move(criteria));
    if (!status) co_return command_failure(status.error());
    // Without acceptance nothing was cleared on the station, so the records are left alone and the
    // station's status is returned through ok().
    if (!mentions(*status, "Accepted")) co_return ok(CommandResponse{*status, "No matching charging profiles found"});

    auto& records = *state.charging_profiles;
    // A profile id takes precedence over the other filters when the records are updated. With id 7
    // and stack level 2, the station is sent both, but the records are changed by
    // deactivate_profile(cp, 7) alone.
    if (body.charging_profile_id) {
        auto changed = co_await records.deactivate_profile(cp, *body.charging_profile_id);
        // The station has already cleared its side by now and nothing here undoes that. A failed
        // update is returned as an error so the caller learns that the records did not follow.
        if (!changed) co_return error_response(changed.error());
    } else {
        // Without an id, the filters sent to the station are applied to the records too, together
        // with the version. Absent filters are handed on as absent.
        auto changed = co_await records.deactivate_matching(cp, version, body.evse_id, body.charging_profile_purpose,
                                                            body.stack_level);
        if (!changed) co_return error_response(changed.error());
    }
    co_return ok(CommandResponse{*status, "Charging profile(s) cleared"});
}

// Asks the station to report its profiles and returns only the status of that request. The
// profiles are not part of this reply, and nothing is stored here.
Reply get_charging_profiles_handler(const CommandAppState& state, Request& request) {
    auto command = command_with_body<GetChargingProfilesHttpRequest>(state, request);
    if (!command) co_return std::move(command.error());
    auto& body = command->body;
    // An absent purpose passes, as it is an optional filter. The check has to come before criteria
    // is built, because the purpose text is moved out of the body there.
    if (body.purpose && !app::is_profile_purpose(*body.purpose)) {
        co_return bad_request(fmt::format("Unknown charging profile purpose: {}", *body.purpose));
    }
    // Purpose and profile ids are moved, so neither may be read from body afterwards. The request
    // id stays in place because the dispatch below still takes it from there.
    app::GetChargingProfilesCriteria criteria{body.evse_id, std::move(body.purpose), body.stack_level,
                                              std::move(body.profile_ids)};
    auto status =
        co_await state.dispatcher->get_charging_profiles(command->charge_point_id, body.request_id, std::move(criteria));
    // Only a failed dispatch becomes an error. Whatever status the station gives, accepting or
    // not, is forwarded unchanged.
    if (!status) co_return command_failure(status.error());
    co_return ok(StatusResponse{*status});
}

// Relays the station's answer without inspecting its status or recording anything, so a refusal
// reaches the client as a status inside a normal reply.
Reply get_composite_schedule(const CommandAppState& state, Request& request) {
    auto command = command_with_body<GetCompositeScheduleRequest>(state, request);
    if (!command) co_return std::move(command.error());
    auto& body = command->body;
    auto result = co_await state.dispatcher->get_composite_schedule(command->charge_point_id, body.connector_id,
                                                                     body.duration, std::move(body.charging_rate_unit));
    if (!result) co_return command_failure(result.error());
    // The values are matched by position, so their order must follow the member order of
    // GetCompositeScheduleResponse: status, schedule, connector, start.
    co_return ok(GetCompositeScheduleResponse{std::move(result->status), std::move(result->schedule),
                                              result->connector_id, std::move(result->schedule_start)});
}

}  // namespace

// Builds a new vector on each call. command_routes() relies on that when it moves the entries out
// into its own list.
std::vector<RouteDecl<CommandAppState>> smart_charging_routes() {
    using namespace openapi;
    // Setting and clearing need the write scope. The other three take the read scope, although two
    // of them are POST requests that send a command to the station. The request and response
    // schemas are given as text, so the compiler does not notice a misspelt name.
    return {
        {.method = "POST", .path = "/api/v1/charge-points/{charge_point_id}/charging-profile/clear",
         .scope = scope::configuration_write, .handler = &clear_charging_profile,
         .doc = {.tag = kTag, .operation_id = "clear_charging_profile", .path_params = {station()},
                 .request = "ClearChargingProfileRequest", .responses = answers("CommandResponse")}},
        {.method = "POST", .path = "/api/v1/charge-points/{charge_point_id}/charging-profile/set",
         .scope = scope::configuration_write, .handler = &set_charging_profile,
         .doc = {.tag = kTag, .operation_id = "set_charging_profile", .path_params = {station()},
                 .request = "SetChargingProfileRequest",
                 .responses = answers("CommandResponse", "Result",
                                      {{"404", "Not connected", {}}, {"400", "Invalid charging profile JSON", {}}})}},
        {.method = "GET", .path = "/api/v1/charge-points/{charge_point_id}/charging-profiles",
         .scope = scope::configuration_read, .handler = &list_charging_profiles,
         .doc = {.tag = kTag, .operation_id = "list_charging_profiles",
                 .summary = "List stored charging profiles for a charge point (from DB).", .path_params = {station()},
                 .query = {&ChargingProfileQueryParams::parameters},
                 .responses = answers("ChargingProfileListResponse", "Stored charging profiles",
                                      {{"500", "Database error", {}}})}},
        {.method = "POST", .path = "/api/v1/charge-points/{charge_point_id}/charging-profiles/request",
         .scope = scope::configuration_read, .handler = &get_charging_profiles_handler,
         .doc = {.tag = kTag, .operation_id = "get_charging_profiles_handler",
                 .summary = "Request the charge point to report its installed charging profiles (v2.0.1 only).",
                 .path_params = {station()}, .request = "GetChargingProfilesHttpRequest",
                 .responses = answers("GetChargingProfilesHttpResponse", "GetChargingProfiles result")}},
        {.method = "POST", .path = "/api/v1/charge-points/{charge_point_id}/composite-schedule",
         .scope = scope::configuration_read, .handler = &get_composite_schedule,
         .doc = {.tag = kTag, .operation_id = "get_composite_schedule", .path_params = {station()},
                 .request = "GetCompositeScheduleRequest", .responses = answers("GetCompositeScheduleResponse")}},
    };
}

}  // namespace velkora::http::commands
