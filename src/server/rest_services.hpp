#pragma once
// The REST services of one server start over its storage.
#include "infrastructure/database/connection.hpp"
#include "interfaces/http/router/api_router.hpp"

#include <memory>

namespace velkora::server {

// No database access; cannot fail.
http::RestServices make_rest_services(const infra::db::DbConnection& db, std::shared_ptr<app::SessionRegistry> registry,
                                      std::shared_ptr<shared::BlockingPool> blocking);

}  // namespace velkora::server
