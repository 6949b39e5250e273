/*
 * Adapts the shared store to the lookup interface of station authentication, so that side depends
 * on no repository type.
 */
#pragma once
// Station authentication's view of the stored charge points.
#include "interfaces/ws/station_auth.hpp"

#include <memory>

namespace velkora::domain::storage {
class Store;
}

namespace velkora::server {

class RepositoryStationDirectory final : public ws::StationDirectory {
public:
    explicit RepositoryStationDirectory(std::shared_ptr<domain::storage::Store> repositories)
        : repositories_(std::move(repositories)) {}

    boost::asio::awaitable<shared::Result<std::optional<ws::StationRecord>>> find(
        std::string_view charge_point_id) override;

private:
    // Must not be null, as find dereferences it; shared ownership keeps the store alive.
    std::shared_ptr<domain::storage::Store> repositories_;
};

}  // namespace velkora::server
