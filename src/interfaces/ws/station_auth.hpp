#pragma once
// Decides, after the WebSocket upgrade, whether a station may stay connected: no authentication
// (optionally only for stations known to the database) or HTTP Basic with the charge point id as
// user name and the password checked against the station's stored hash by the server's password
// scheme (the one the REST API uses).
#include "application/identity/password_hashing.hpp"
#include "config/app_config.hpp"
#include "shared/errors/result.hpp"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velkora::shared {
class BlockingPool;
}

namespace velkora::ws {

struct StationRecord {
    std::optional<std::string> password_hash;
};

// The stored charge points, as station authentication sees them; backed by the charge point
// repository at server start.
class StationDirectory {
public:
    virtual ~StationDirectory() = default;
    // The station's record, none when unknown, or the repository's error.
    virtual boost::asio::awaitable<shared::Result<std::optional<StationRecord>>> find(
        std::string_view charge_point_id) = 0;
};

struct BasicCredentials {
    std::string username;
    std::string password;
};

// "Basic " followed by canonical padded base64 of UTF-8 "user:password"; anything else gives none.
std::optional<BasicCredentials> decode_basic_auth(std::string_view header_value);

// Success, or the reason text for the 1008 close. The password check runs on `blocking`; a
// password it would compare only in part (app::matches_whole) is refused.
boost::asio::awaitable<std::expected<void, std::string>> authenticate_charge_point(
    std::string_view charge_point_id, const std::optional<std::string>& authorization,
    const config::WsAuthConfig& settings, StationDirectory* stations, const app::PasswordHashing& passwords,
    shared::BlockingPool& blocking);

}  // namespace velkora::ws
