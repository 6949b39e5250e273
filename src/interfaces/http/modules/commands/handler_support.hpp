#pragma once
// The common road of the command handlers (only their own files include this).
#include "application/charging/commands/command_error.hpp"
#include "application/charging/session/registry.hpp"
#include "interfaces/http/common/api_response.hpp"
#include "interfaces/http/common/error_status.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "interfaces/http/common/path_param.hpp"
#include "interfaces/http/common/query.hpp"
#include "interfaces/http/middleware/auth_middleware.hpp"
#include "interfaces/http/modules/commands/handlers.hpp"
#include "interfaces/http/openapi/model.hpp"
#include "interfaces/http/router/route_decl.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::http::commands {

using Reply = boost::asio::awaitable<Response>;

// The route tables of the module's files, joined by command_routes().
std::vector<RouteDecl<CommandAppState>> remote_control_routes();
std::vector<RouteDecl<CommandAppState>> device_model_routes();
std::vector<RouteDecl<CommandAppState>> smart_charging_routes();
std::vector<RouteDecl<CommandAppState>> firmware_and_list_routes();

inline constexpr std::string_view kTag = "Commands";

inline openapi::Parameter station() { return openapi::path_param("charge_point_id", "Charge point ID"); }

// The documented answers of a command: the envelope of `payload` on 200 (described "Result"
// unless told), then `errors` (by default 404 for a station that is not connected).
inline std::vector<openapi::ResponseDoc> answers(std::string_view payload, std::string_view result = "Result",
                                                 std::vector<openapi::ResponseDoc> errors = {{"404", "Not connected", {}}}) {
    std::vector<openapi::ResponseDoc> out{{"200", result, openapi::envelope(payload)}};
    out.insert(out.end(), errors.begin(), errors.end());
    return out;
}

// The station's id from the path and the decoded body; the HTTP layer's rejections come first.
template <typename Body>
struct Command {
    std::string charge_point_id;
    Body body;
};

inline Response not_connected(std::string_view charge_point_id) {
    return error_response(404, fmt::format("Charge point '{}' is not connected", charge_point_id));
}

// Path, then the live session.
inline std::expected<std::string, Response> connected_station(const CommandAppState& state, const Request& request) {
    auto id = path_text(request, "charge_point_id");
    if (!id) return std::unexpected(std::move(id.error()));
    if (!state.registry->is_connected(*id)) return std::unexpected(not_connected(*id));
    return std::move(*id);
}

// Path, body, then the live session: a malformed body is told even for an unknown station.
template <typename Body>
std::expected<Command<Body>, Response> command_with_body(const CommandAppState& state, const Request& request) {
    auto id = path_text(request, "charge_point_id");
    if (!id) return std::unexpected(std::move(id.error()));
    auto body = read_json<Body>(request);
    if (!body) return std::unexpected(std::move(body.error()));
    if (!state.registry->is_connected(*id)) return std::unexpected(not_connected(*id));
    return Command<Body>{std::move(*id), std::move(*body)};
}

// Path, query, then the live session.
template <typename Query>
std::expected<Command<Query>, Response> command_with_query(const CommandAppState& state, const Request& request) {
    auto id = path_text(request, "charge_point_id");
    if (!id) return std::unexpected(std::move(id.error()));
    auto query = read_query<Query>(request);
    if (!query) return std::unexpected(std::move(query.error()));
    if (!state.registry->is_connected(*id)) return std::unexpected(not_connected(*id));
    return Command<Query>{std::move(*id), std::move(*query)};
}

inline Response command_failure(const app::CommandError& error) { return error_response(app::to_domain_error(error)); }
inline Response bad_request(std::string message) { return error_response(400, std::move(message)); }

template <typename T>
Response ok(T data) {
    return ApiResponse<T>::success(std::move(data)).into_response(200);
}

inline bool mentions(std::string_view status, std::string_view word) {
    return status.find(word) != std::string_view::npos;
}

inline std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// OCPP connector and EVSE ids are signed 32-bit on the wire: a larger REST number would turn
// into another (negative) id, so it is refused.
inline std::expected<std::int32_t, Response> wire_connector_id(std::uint32_t value) {
    if (value > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        return std::unexpected(bad_request("connector_id must not exceed 2147483647"));
    }
    return static_cast<std::int32_t>(value);
}

inline std::expected<std::optional<std::int32_t>, Response> wire_connector_id(std::optional<std::uint32_t> value) {
    if (!value) return std::optional<std::int32_t>{};
    auto id = wire_connector_id(*value);
    if (!id) return std::unexpected(std::move(id.error()));
    return std::optional(*id);
}

}  // namespace velkora::http::commands
