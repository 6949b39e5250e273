#include "interfaces/http/modules/api_keys/handlers.hpp"

#include "infrastructure/crypto/api_key.hpp"
#include "infrastructure/database/entities/api_key_row.hpp"
#include "interfaces/http/common/api_response.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "interfaces/http/common/path_param.hpp"
#include "interfaces/http/modules/api_keys/dto.hpp"

#include <SQLiteCpp/Database.h>

#include <algorithm>
#include <chrono>

namespace velkora::http::api_keys {

namespace crypto = infra::crypto;
namespace db = infra::db;

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::seconds kDay = 86400s;

// Asking for a scope that grants administration needs an administrator.
bool asks_for_admin(const std::vector<std::string>& scopes) {
    return std::ranges::any_of(scopes, [](const std::string& s) { return s.find(kRoleAdmin) != std::string::npos; });
}

// created + days, or nothing when the instant cannot be written as a timestamp.
std::optional<shared::UtcTime> expiry_after(shared::UtcTime created, std::int64_t days) {
    const auto ahead = std::chrono::floor<std::chrono::seconds>(shared::kLatestUtc - created) / kDay;
    const auto behind = std::chrono::ceil<std::chrono::seconds>(created - shared::kEarliestUtc) / kDay;
    if (days > ahead || days < -behind) return std::nullopt;
    return created + days * kDay;
}

Response not_authenticated() { return auth_error_response(AuthError::missing_token); }

}  // namespace

boost::asio::awaitable<Response> list_api_keys(StateRef state, Request& request) {
    const auto* caller = authenticated_user(request);
    if (!caller) co_return not_authenticated();
    auto find = [&](SQLite::Database& c) { return db::find_api_keys_by_user(c, caller->user_id); };
    auto rows = co_await state->db.run(find);
    if (!rows) co_return error_response(500, rows.error().message());
    std::vector<ApiKeyResponse> keys;
    keys.reserve(rows->size());
    for (const auto& row : *rows) keys.push_back(ApiKeyResponse::of(row));
    co_return ApiResponse<std::vector<ApiKeyResponse>>::success(std::move(keys)).into_response(200);
}

boost::asio::awaitable<Response> create_api_key(StateRef state, Request& request) {
    const auto* caller = authenticated_user(request);
    if (!caller) co_return not_authenticated();
    auto body = read_json<CreateApiKeyRequest>(request);
    if (!body) co_return std::move(body.error());
    if (caller->role != kRoleAdmin && asks_for_admin(body->scopes))
        co_return auth_error_response(AuthError::insufficient_permissions);

    const auto created_at = shared::utc_now();
    std::optional<shared::UtcTime> expires_at;
    if (body->expires_in_days) {
        expires_at = expiry_after(created_at, *body->expires_in_days);
        if (!expires_at) co_return error_response(400, "expires_in_days is out of range");
    }

    auto generated = crypto::generate_api_key(body->name, caller->user_id, body->scopes);
    db::ApiKeyRow row{.id = generated.info.id,
                      .name = generated.info.name,
                      .key_hash = generated.info.key_hash,
                      .prefix = generated.info.prefix,
                      .user_id = caller->user_id,
                      .scopes = db::scopes_to_json(body->scopes),
                      .is_active = true,
                      .created_at = created_at,
                      .expires_at = expires_at,
                      .last_used_at = std::nullopt};
    auto insert = [&](SQLite::Database& c) { db::insert_api_key_row(c, row); };
    auto stored = co_await state->db.run(insert);
    if (!stored) co_return error_response(500, stored.error().message());

    CreatedApiKeyResponse answer{std::move(generated.key), ApiKeyResponse::of(row)};
    co_return ApiResponse<CreatedApiKeyResponse>::success(std::move(answer)).into_response(201);
}

boost::asio::awaitable<Response> revoke_api_key(StateRef state, Request& request) {
    const auto* caller = authenticated_user(request);
    if (!caller) co_return not_authenticated();
    auto id = path_text(request, "id");
    if (!id) co_return std::move(id.error());
    // Only the caller's own key: another owner's key is answered like a missing one.
    auto deactivate = [&](SQLite::Database& c) { return db::deactivate_api_key(c, *id, caller->user_id); };
    auto revoked = co_await state->db.run(deactivate);
    if (!revoked) co_return error_response(500, revoked.error().message());
    if (!*revoked) co_return error_response(404, "API key not found");
    co_return ApiResponse<>::success({}).into_response(200);
}

Router api_key_routes(ApiKeyHandlerState state, AuthState auth) {
    auto shared_state = std::make_shared<const ApiKeyHandlerState>(std::move(state));
    Router routes;
    routes.get("/", [shared_state](Request& r) { return list_api_keys(shared_state, r); });
    routes.post("/", [shared_state](Request& r) { return create_api_key(shared_state, r); });
    routes.del("/{id}", [shared_state](Request& r) { return revoke_api_key(shared_state, r); });
    routes.layer(auth_middleware(std::move(auth)));
    return routes;
}

}  // namespace velkora::http::api_keys
