// Firmware update, diagnostics or log upload, and local authorization lists.
#include "application/charging/commands/dispatcher.hpp"
#include "interfaces/http/modules/commands/dto.hpp"
#include "interfaces/http/modules/commands/handler_support.hpp"

namespace velkora::http::commands {

namespace {

// An optional RFC 3339 time of the body, or the 400 that names the field.
std::expected<std::optional<shared::UtcTime>, Response> body_time(std::string_view field,
                                                                  const std::optional<std::string>& text) {
    // A missing field is a success that holds an empty optional, so callers can tell three
    // outcomes apart: the outer expected fails for bad text, holds nothing inside for absent text,
    // and holds a time for good text.
    if (!text) return std::optional<shared::UtcTime>{};
    auto t = shared::parse_rfc3339(*text);
    // The field name is put in front of the parser's own message, so a bad retrieve_date answers
    // 400 with "Invalid retrieve_date: " and then the reason.
    if (!t) return std::unexpected(bad_request(fmt::format("Invalid {}: {}", field, t.error())));
    return std::optional(*t);
}

// Parses the date before anything is sent, so a malformed request never reaches the station. State
// and request are taken by reference and this is a coroutine, so the caller must keep both alive
// until the reply is finished.
Reply update_firmware(const CommandAppState& state, Request& request) {
    auto command = command_with_body<UpdateFirmwareRequest>(state, request);
    if (!command) co_return std::move(command.error());
    // A reference into command, which lives in the coroutine frame and therefore outlasts the
    // co_await below.
    auto& body = command->body;
    auto retrieve_date = body_time("retrieve_date", body.retrieve_date);
    // The args below dereference twice, first the expected and then the optional. The second step
    // needs a time inside, which body_time gives only when text was passed.
    if (!retrieve_date) co_return std::move(retrieve_date.error());
    // Named, not a temporary inside the co_await: g++ 12 destroys such temporaries twice.
    app::UpdateFirmwareArgs args{std::move(body.location), **retrieve_date, body.retries, body.retry_interval};
    auto status = co_await state.dispatcher->update_firmware(command->charge_point_id, std::move(args));
    if (!status) co_return command_failure(status.error());
    // Whatever status the station answered goes out as a 200; only a failed command takes the
    // error path above.
    co_return ok(StatusResponse{*status});
}

// Both times are optional here. They are checked in turn, so when both are malformed the answer
// names start_time only.
Reply get_diagnostics(const CommandAppState& state, Request& request) {
    auto command = command_with_body<GetDiagnosticsRequest>(state, request);
    if (!command) co_return std::move(command.error());
    auto& body = command->body;
    auto start_time = body_time("start_time", body.start_time);
    if (!start_time) co_return std::move(start_time.error());
    auto stop_time = body_time("stop_time", body.stop_time);
    if (!stop_time) co_return std::move(stop_time.error());
    // A single dereference strips the expected and keeps the optional, so an omitted bound reaches
    // the dispatcher as unset rather than as some default time.
    app::GetDiagnosticsArgs args{std::move(body.location), body.retries,      body.retry_interval,
                                 *start_time,              *stop_time, std::move(body.log_type)};
    auto result = co_await state.dispatcher->get_diagnostics(command->charge_point_id, std::move(args));
    if (!result) co_return command_failure(result.error());
    co_return ok(GetDiagnosticsResponse{std::move(result->status), std::move(result->file_name)});
}

// Checks the update type and every entry before the one dispatcher call, so a list with a single
// bad entry is refused whole and the station keeps what it has.
Reply send_local_list(const CommandAppState& state, Request& request) {
    auto command = command_with_body<SendLocalListRequest>(state, request);
    if (!command) co_return std::move(command.error());
    auto& body = command->body;
    // The lower-cased copy serves this check only. The dispatcher receives the caller's spelling,
    // so "FULL" passes here and travels on as "FULL".
    const auto update_type = lower_ascii(body.update_type);
    if (update_type != "full" && update_type != "differential") {
        co_return bad_request("update_type must be 'Full' or 'Differential'");
    }
    // Stays unset when the body has no list, while an empty array becomes a present, empty vector;
    // the dispatcher can tell the two apart.
    std::optional<std::vector<app::LocalAuthEntry>> entries;
    if (body.local_authorization_list) {
        auto& list = entries.emplace();
        for (auto& e : *body.local_authorization_list) {
            // A status we cannot name would reach the station as some other status.
            if (e.status && !app::is_local_list_status(*e.status)) {
                co_return bad_request(fmt::format("Unknown authorization status: {}", *e.status));
            }
            // The entry's strings are moved out of the body, so the status check has to come
            // before this. An entry without a status is passed on without one.
            list.push_back({std::move(e.id_tag), std::move(e.status), std::move(e.expiry_date),
                            std::move(e.parent_id_tag)});
        }
    }
    auto status = co_await state.dispatcher->send_local_list(command->charge_point_id, body.list_version,
                                                              std::move(body.update_type), std::move(entries));
    if (!status) co_return command_failure(status.error());
    // The search is case-sensitive and only picks the wording; the raw status is returned beside
    // it, and both outcomes are a 200.
    const char* message =
        mentions(*status, "Accepted") ? "Local authorization list updated" : "Local list update failed or not supported";
    co_return ok(CommandResponse{*status, message});
}

// There is no body to decode, so connected_station settles the path and the live session in one
// step.
Reply get_local_list_ver(const CommandAppState& state, Request& request) {
    auto cp = connected_station(state, request);
    if (!cp) co_return std::move(cp.error());
    auto version = co_await state.dispatcher->get_local_list_version(*cp);
    if (!version) co_return command_failure(version.error());
    co_return ok(LocalListVersionResponse{*version});
}

}  // namespace

// The handlers above have internal linkage, so this table is how the router gets at them. A new
// handler needs an entry here to be served.
std::vector<RouteDecl<CommandAppState>> firmware_and_list_routes() {
    using namespace openapi;
    // Reading the version needs the read scope, the three POST routes the write scope. A third
    // argument to answers() replaces its default 404 entry instead of adding to it, which is why
    // the local-list route names 404 again next to its 400. Designated initializers must keep the
    // order in which the fields are declared.
    return {
        {.method = "GET", .path = "/api/v1/charge-points/{charge_point_id}/local-list-version",
         .scope = scope::configuration_read, .handler = &get_local_list_ver,
         .doc = {.tag = kTag, .operation_id = "get_local_list_ver", .path_params = {station()},
                 .responses = answers("LocalListVersionResponse", "Local list version")}},
        {.method = "POST", .path = "/api/v1/charge-points/{charge_point_id}/local-list",
         .scope = scope::configuration_write, .handler = &send_local_list,
         .doc = {.tag = kTag, .operation_id = "send_local_list", .path_params = {station()},
                 .request = "SendLocalListRequest",
                 .responses = answers("SendLocalListResponse", "Result",
                                      {{"404", "Not connected", {}}, {"400", "Invalid request", {}}})}},
        {.method = "POST", .path = "/api/v1/charge-points/{charge_point_id}/firmware/update",
         .scope = scope::configuration_write, .handler = &update_firmware,
         .doc = {.tag = kTag, .operation_id = "update_firmware",
                 .summary = "Instruct a charge point to download and install firmware.", .path_params = {station()},
                 .request = "UpdateFirmwareRequest",
                 .responses = answers("UpdateFirmwareResponse", "Firmware update accepted", {}),
                 .security = Security::None}},
        {.method = "POST", .path = "/api/v1/charge-points/{charge_point_id}/diagnostics",
         .scope = scope::configuration_write, .handler = &get_diagnostics,
         .doc = {.tag = kTag, .operation_id = "get_diagnostics",
                 .summary = "Request diagnostics or log upload from a charge point.",
                 .description = "v1.6: sends GetDiagnostics. v2.0.1: sends GetLog.", .path_params = {station()},
                 .request = "GetDiagnosticsRequest",
                 .responses = answers("GetDiagnosticsResponse", "Diagnostics request accepted", {}),
                 .security = Security::None}},
    };
}

}  // namespace velkora::http::commands
