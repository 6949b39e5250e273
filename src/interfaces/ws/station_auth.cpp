/*
 * Turns the configured mode and the Authorization header into a verdict: an empty success or a
 * reason text. Outside basic mode the header is ignored and at most a directory lookup decides. In
 * basic mode the cheap checks come first: decode the header, match the user name, look the station
 * up, then verify the password on the pool. The first failure ends the coroutine.
 */
#include "interfaces/ws/station_auth.hpp"

#include "interfaces/ws/negotiator.hpp"
#include "shared/async/runtime.hpp"
#include "shared/logging/log.hpp"
#include "shared/text/base64.hpp"
#include "shared/text/unicode_space.hpp"
#include "shared/text/utf8.hpp"

#include <algorithm>

namespace velkora::ws {
namespace {

const log::Logger kLog("ws");

constexpr std::string_view kBasicRequired =
    "Basic Auth required: send Authorization header with base64(charge_point_id:password)";

}  // namespace

std::optional<BasicCredentials> decode_basic_auth(std::string_view header_value) {
    // The scheme match is case-sensitive, so "basic abc" gives none; the six characters cut off
    // below are "Basic " with its space.
    if (header_value.size() < 6 || !header_value.starts_with("Basic ")) return std::nullopt;
    auto decoded = shared::text::decode_base64_strict(shared::text::trim_unicode_space(header_value.substr(6)));
    if (!decoded || !shared::text::is_valid_utf8(*decoded)) return std::nullopt;
    // The first colon splits, so a password may contain colons: "CP1:a:b" gives user "CP1" and
    // password "a:b".
    auto colon = decoded->find(':');
    if (colon == std::string::npos) return std::nullopt;
    return BasicCredentials{decoded->substr(0, colon), decoded->substr(colon + 1)};
}

boost::asio::awaitable<std::expected<void, std::string>> authenticate_charge_point(
    std::string_view charge_point_id, const std::optional<std::string>& authorization,
    const config::WsAuthConfig& settings, StationDirectory* stations, const app::PasswordHashing& passwords,
    shared::BlockingPool& blocking) {
    std::string mode = settings.mode;
    // Folding the case lets "Basic" select the basic branch too; the unsigned char parameter keeps
    // std::tolower from getting a negative value.
    std::ranges::transform(mode, mode.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });

    if (mode != "basic") {
        if (!settings.reject_unknown_charge_points) co_return std::expected<void, std::string>{};
        if (!stations) co_return std::unexpected(fmt::format("Charge point '{}' not registered in database", charge_point_id));
        auto found = co_await stations->find(charge_point_id);
        // The outer result fails on a lookup error, the inner optional is empty for an unknown
        // station; both refuse.
        if (!found) co_return std::unexpected(fmt::format("Database error: {}", found.error().display()));
        if (!*found) co_return std::unexpected(fmt::format("Charge point '{}' not registered in database", charge_point_id));
        kLog.info("[{}] Charge point found in database, connection allowed", charge_point_id);
        co_return std::expected<void, std::string>{};
    }

    auto credentials = authorization ? decode_basic_auth(*authorization) : std::nullopt;
    if (!credentials) co_return std::unexpected(std::string(kBasicRequired));
    // Compared before the lookup, so one station's credentials cannot open another's session and a
    // mismatch costs no query.
    if (credentials->username != charge_point_id)
        co_return std::unexpected(fmt::format("Basic Auth username '{}' does not match charge point ID '{}'",
                                              credentials->username, charge_point_id));
    if (!stations) co_return std::unexpected(fmt::format("Unknown charge point '{}'", charge_point_id));
    auto found = co_await stations->find(charge_point_id);
    if (!found) co_return std::unexpected(fmt::format("Database error during authentication: {}", found.error().display()));
    if (!*found) co_return std::unexpected(fmt::format("Unknown charge point '{}'", charge_point_id));
    if (!(*found)->password_hash)
        co_return std::unexpected(
            fmt::format("Charge point '{}' has no password configured — set one via the API", charge_point_id));

    // Named, not a temporary inside the co_await: g++ 12 mishandles such temporaries' lifetimes.
    auto verify = [&passwords, password = std::move(credentials->password), hash = *(*found)->password_hash] {
        return app::matches_whole(passwords, password, hash);
    };
    // The hash check runs on the pool, so it does not hold up the connection's executor. The
    // closure owns password and hash, but `passwords` is a reference and must outlive this wait.
    const bool ok = co_await shared::run_blocking(blocking, std::move(verify));
    if (!ok) co_return std::unexpected(std::string("Invalid password"));
    kLog.info("[{}] Basic Auth verified successfully", charge_point_id);
    co_return std::expected<void, std::string>{};
}

}  // namespace velkora::ws
