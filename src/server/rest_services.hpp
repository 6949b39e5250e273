#pragma once
// The REST services of one server start over its storage.
#include "infrastructure/database/connection.hpp"
#include "interfaces/http/router/api_router.hpp"

#include <memory>

namespace velkora::server {

// No database access; cannot fail. The station routes use `repositories`, or their own over `db`
// when none is given.
http::RestServices make_rest_services(const infra::db::DbConnection& db, std::shared_ptr<app::SessionRegistry> registry,
                                      std::shared_ptr<shared::BlockingPool> blocking,
                                      std::shared_ptr<domain::RepositoryProvider> repositories = nullptr);

}  // namespace velkora::server
