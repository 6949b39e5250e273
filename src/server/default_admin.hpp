#pragma once
// The first administrator account, made from the `admin` settings while no user exists at all.
#include <boost/asio/awaitable.hpp>

namespace velkora::infra::db {
class DbConnection;
}
namespace velkora::shared {
class BlockingPool;
}

namespace velkora::server {

struct AdminSettings;

// Never fails: every problem is logged and the start goes on. bcrypt runs on `blocking`.
boost::asio::awaitable<void> create_default_admin(const infra::db::DbConnection& db, const AdminSettings& settings,
                                                  shared::BlockingPool& blocking);

}  // namespace velkora::server
