#pragma once
// Decides, after the WebSocket upgrade, whether a station may stay connected: no authentication
// (optionally only for stations known to the database) or HTTP Basic with the charge point id as
// user name and the password checked against the station's bcrypt hash.
#include "config/app_config.hpp"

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

// The stored charge points, as station authentication sees them, and the check of a password
// against a station's stored hash; backed by the charge point repository and the password
// hashing at server start.
class StationDirectory {
public:
    virtual ~StationDirectory() = default;
    // The station's record, none when unknown, or the repository error's display text.
    virtual boost::asio::awaitable<std::expected<std::optional<StationRecord>, std::string>> find(
        std::string_view charge_point_id) = 0;
    // Whether `password` matches the stored `hash`; slow (bcrypt), so called off the runtime.
    virtual bool password_matches(std::string_view password, std::string_view hash) const = 0;
};

struct BasicCredentials {
    std::string username;
    std::string password;
};

// "Basic " followed by canonical padded base64 of UTF-8 "user:password"; anything else gives none.
std::optional<BasicCredentials> decode_basic_auth(std::string_view header_value);

// Strict standard base64 (padding required and canonical); none on any error.
std::optional<std::string> decode_base64_strict(std::string_view text);

// Success, or the reason text for the 1008 close. bcrypt runs on `blocking`.
boost::asio::awaitable<std::expected<void, std::string>> authenticate_charge_point(
    std::string_view charge_point_id, const std::optional<std::string>& authorization,
    const config::WsAuthConfig& settings, StationDirectory* stations, shared::BlockingPool& blocking);

}  // namespace velkora::ws
