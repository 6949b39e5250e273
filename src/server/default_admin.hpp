#pragma once
// The first administrator account, made from the `admin` settings while no user exists at all.
#include <boost/asio/awaitable.hpp>

namespace velkora::domain::storage {
class Store;
}
namespace velkora::shared {
class BlockingPool;
}

namespace velkora::server {

struct AdminSettings;

// Never fails: every problem is logged and the start goes on. bcrypt runs on `blocking`.
// True when it created the account (with the password of `settings`).
boost::asio::awaitable<bool> create_default_admin(const domain::storage::Store& store, const AdminSettings& settings,
                                                  shared::BlockingPool& blocking);

// Warns while the administrator (the account of the `admin` settings' username or email) still
// has the built-in password stored. `created`: the account was made just now from `settings`, so
// its password is known without checking the stored hash.
boost::asio::awaitable<void> warn_builtin_admin_password(const domain::storage::Store& store,
                                                         const AdminSettings& settings, shared::BlockingPool& blocking,
                                                         bool created);

}  // namespace velkora::server
