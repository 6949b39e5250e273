/*
 * Looks a station up in the stored charge points and passes on its password hash alone.
 */
#include "server/station_directory.hpp"

#include "domain/storage/store.hpp"
#include "domain/storage/charge_points.hpp"

namespace velkora::server {

boost::asio::awaitable<shared::Result<std::optional<ws::StationRecord>>> RepositoryStationDirectory::find(
    std::string_view charge_point_id) {
    auto found = co_await repositories_->run<domain::storage::charge_points::FindById>(std::string(charge_point_id));
    if (!found) co_return shared::fail(std::move(found.error()));
    // An unknown station is a successful lookup without a value, distinct from a storage failure.
    if (!*found) co_return std::optional<ws::StationRecord>{};
    co_return std::optional(ws::StationRecord{(*found)->password_hash});
}

}  // namespace velkora::server
