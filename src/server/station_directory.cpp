#include "server/station_directory.hpp"

#include "domain/repositories/repository_provider.hpp"

namespace velkora::server {

boost::asio::awaitable<std::expected<std::optional<ws::StationRecord>, std::string>> RepositoryStationDirectory::find(
    std::string_view charge_point_id) {
    auto found = co_await repositories_->charge_points().find_by_id(std::string(charge_point_id));
    if (!found) co_return std::unexpected(found.error().display());
    if (!*found) co_return std::optional<ws::StationRecord>{};
    co_return std::optional(ws::StationRecord{(*found)->password_hash});
}

}  // namespace velkora::server
