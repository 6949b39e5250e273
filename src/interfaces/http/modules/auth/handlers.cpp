#include "interfaces/http/modules/auth/handlers.hpp"

#include "application/identity/user_service.hpp"
#include "infrastructure/crypto/password.hpp"
#include "infrastructure/crypto/random.hpp"
#include "infrastructure/database/entities/user_row.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "interfaces/http/modules/auth/dto.hpp"
#include "interfaces/http/router/rate_limit.hpp"

#include <SQLiteCpp/Database.h>

namespace velkora::http::auth {

namespace crypto = infra::crypto;
namespace db = infra::db;

namespace {

constexpr std::string_view kInvalidCredentials = "Invalid credentials";
constexpr std::string_view kUserNotFound = "User not found";
constexpr std::string_view kNotAuthenticated = "Not authenticated";

Response fail(unsigned status, std::string_view text) { return error_response(status, std::string(text)); }

bool password_matches(std::string_view password, std::string_view stored_hash) {
    auto match = crypto::verify_password(password, stored_hash);
    return match && *match;  // a stored text bcrypt cannot use matches nothing
}

// Checked against when the user name is unknown, so that a login costs one bcrypt either way and
// its time does not tell which names exist.
const std::string& decoy_hash() {
    static const std::string hash = [] {
        auto made = crypto::hash_password(crypto::new_uuid_v4());
        return made ? std::move(*made) : std::string();
    }();
    return hash;
}

}  // namespace

boost::asio::awaitable<Response> login(StateRef state, Request& request) {
    auto body = read_json<LoginRequest>(request);
    if (!body) co_return std::move(body.error());

    enum class Verdict { accepted, unknown, disabled, wrong_password };
    struct Outcome {
        Verdict verdict = Verdict::unknown;
        std::optional<db::UserRow> user;
    };
    // Lookup, bcrypt and the last-login stamp on one borrowed connection, off the runtime threads.
    auto check = [&](SQLite::Database& c) -> Outcome {
        auto user = db::find_user_row_by_login(c, body->username);
        if (!user) {
            (void)password_matches(body->password, decoy_hash());
            return {Verdict::unknown, std::nullopt};
        }
        if (!user->is_active) return {Verdict::disabled, std::nullopt};
        if (!password_matches(body->password, user->password_hash)) return {Verdict::wrong_password, std::nullopt};
        try {
            db::stamp_user_last_login(c, user->id, shared::utc_now());
        } catch (const std::exception&) {
            // a lost stamp does not stop the login
        }
        return {Verdict::accepted, std::move(user)};
    };
    auto outcome = co_await state->db.run(check);
    if (!outcome) co_return fail(500, outcome.error().message());

    switch (outcome->verdict) {
        case Verdict::unknown:
        case Verdict::wrong_password: co_return fail(401, kInvalidCredentials);
        case Verdict::disabled: co_return fail(401, "Account is disabled");
        case Verdict::accepted: break;
    }
    const auto& user = *outcome->user;
    auto info = UserInfo::of(user);
    auto token = crypto::create_token(user.id, user.username, info.role, state->jwt_config);
    if (!token) co_return fail(500, token.error());
    LoginResponse answer{std::move(*token), "Bearer", state->jwt_config.expiration_hours * 3600, std::move(info)};
    co_return ApiResponse<LoginResponse>::success(std::move(answer)).into_response(200);
}

boost::asio::awaitable<Response> register_account(StateRef state, Request& request) {
    auto body = read_json<RegisterRequest>(request);
    if (!body) co_return std::move(body.error());
    if (auto broken = app::registration_rule_broken(body->username, body->email, body->password))
        co_return fail(400, *broken);

    const auto now = shared::utc_now();
    db::UserRow row{.id = crypto::new_uuid_v4(),
                    .username = body->username,
                    .email = body->email,
                    .password_hash = {},
                    .role = domain::UserRole::Viewer,
                    .is_active = true,
                    .created_at = now,
                    .updated_at = now,
                    .last_login_at = std::nullopt};
    // The duplicate check, bcrypt and the insert off the runtime threads. A concurrent
    // registration that wins the race makes the insert fail on the table's unique columns.
    auto store = [&](SQLite::Database& c) -> std::expected<void, Response> {
        if (db::user_name_or_email_taken(c, row.username, row.email))
            return std::unexpected(fail(409, "Username or email already exists"));
        auto hash = crypto::hash_password(body->password);
        if (!hash) return std::unexpected(fail(500, hash.error()));
        row.password_hash = std::move(*hash);
        db::insert_user_row(c, row);
        return {};
    };
    auto stored = co_await state->db.run(store);
    if (!stored) co_return fail(500, stored.error().message());
    if (!*stored) co_return std::move(stored->error());
    co_return ApiResponse<UserInfo>::success(UserInfo::of(row)).into_response(201);
}

boost::asio::awaitable<Response> get_current_user(StateRef state, Request& request) {
    const auto* caller = authenticated_user(request);
    if (!caller) co_return fail(401, kNotAuthenticated);
    auto find = [&](SQLite::Database& c) { return db::find_user_row_by_id(c, caller->user_id); };
    auto user = co_await state->db.run(find);
    if (!user) co_return fail(500, user.error().message());
    if (!*user) co_return fail(404, kUserNotFound);
    // The role the caller acts with (the token's, or the key's), not the stored one.
    UserInfo info{(*user)->id, (*user)->username, (*user)->email, caller->role};
    co_return ApiResponse<UserInfo>::success(std::move(info)).into_response(200);
}

boost::asio::awaitable<Response> change_password(StateRef state, Request& request) {
    const auto* caller = authenticated_user(request);
    if (!caller) co_return fail(401, kNotAuthenticated);
    auto body = read_json<ChangePasswordRequest>(request);
    if (!body) co_return std::move(body.error());
    if (app::code_point_count(body->new_password) < 8)
        co_return fail(400, "New password must be at least 8 characters");

    auto replace = [&](SQLite::Database& c) -> std::expected<void, Response> {
        auto user = db::find_user_row_by_id(c, caller->user_id);
        if (!user) return std::unexpected(fail(404, kUserNotFound));
        if (!password_matches(body->current_password, user->password_hash))
            return std::unexpected(fail(401, "Invalid current password"));
        auto hash = crypto::hash_password(body->new_password);
        if (!hash) return std::unexpected(fail(500, hash.error()));
        if (!db::replace_user_password_hash(c, user->id, *hash, shared::utc_now()))
            return std::unexpected(fail(404, kUserNotFound));
        return {};
    };
    auto replaced = co_await state->db.run(replace);
    if (!replaced) co_return fail(500, replaced.error().message());
    if (!*replaced) co_return std::move(replaced->error());
    co_return ApiResponse<>::success({}).into_response(200);
}

Router auth_routes(AuthHandlerState state, AuthState auth, std::shared_ptr<RateLimiter> login_limiter) {
    auto shared_state = std::make_shared<const AuthHandlerState>(std::move(state));
    Router routes;
    routes.post("/login", [shared_state](Request& r) { return login(shared_state, r); });
    routes.post("/register", [shared_state](Request& r) { return register_account(shared_state, r); });
    routes.layer(rate_limit_middleware(std::move(login_limiter)));

    Router own_account;
    own_account.get("/me", [shared_state](Request& r) { return get_current_user(shared_state, r); });
    own_account.put("/change-password", [shared_state](Request& r) { return change_password(shared_state, r); });
    own_account.layer(auth_middleware(std::move(auth), RolePolicy::any_role));
    routes.merge(std::move(own_account));
    return routes;
}

}  // namespace velkora::http::auth
