/*
 * Adapts the storage layer to the middleware's interface: each coroutine runs one storage
 * operation. For the lookups, an error text means storage failed, while an empty optional means no
 * match. A failed last-use update is only logged.
 */
#pragma once
// The authentication middleware's lookups of API keys and their owners, run as storage operations.
#include "domain/storage/store.hpp"
#include "interfaces/http/middleware/auth_middleware.hpp"

#include <memory>

namespace velkora::server {

class DbAuthStore final : public http::AuthStore {
public:
    explicit DbAuthStore(std::shared_ptr<const domain::storage::Store> store) : store_(std::move(store)) {}

    boost::asio::awaitable<std::expected<std::optional<http::ApiKeyRecord>, std::string>> find_api_key_by_hash(
        std::string key_hash) override;
    boost::asio::awaitable<std::expected<std::optional<http::UserRecord>, std::string>> find_user_by_id(
        std::string user_id) override;
    boost::asio::awaitable<void> touch_api_key(std::string key_id, std::chrono::system_clock::time_point when) override;

private:
    // Shared ownership keeps the store alive, but the coroutines reach it through this object,
    // which must outlive them.
    std::shared_ptr<const domain::storage::Store> store_;
};

}  // namespace velkora::server
