#pragma once
// The authentication middleware's lookups on the `api_keys` and `users` tables.
#include "infrastructure/database/connection.hpp"
#include "interfaces/http/middleware/auth_middleware.hpp"

namespace velkora::server {

class DbAuthStore final : public http::AuthStore {
public:
    explicit DbAuthStore(infra::db::DbConnection db) : db_(std::move(db)) {}

    boost::asio::awaitable<std::expected<std::optional<http::ApiKeyRecord>, std::string>> find_api_key_by_hash(
        std::string key_hash) override;
    boost::asio::awaitable<std::expected<std::optional<http::UserRecord>, std::string>> find_user_by_id(
        std::string user_id) override;
    boost::asio::awaitable<void> touch_api_key(std::string key_id, std::chrono::system_clock::time_point when) override;

private:
    infra::db::DbConnection db_;
};

}  // namespace velkora::server
