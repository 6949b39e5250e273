// The identity services over a fake store: only the operations a test binds answer, any other
// fails the test.
#include "application/identity/auth_service.hpp"
#include "application/identity/user_service.hpp"
#include "domain/storage/users.hpp"
#include "shared/async/runtime.hpp"
#include "shared/logging/log.hpp"
#include "support/refusing_repositories.hpp"
#include "support/run_async.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace velkora::app {
namespace {

using domain::AsyncResult;
using domain::User;
using shared::DomainError;
namespace users = domain::storage::users;

// The stored hash is exactly what plain_hashing makes of "secret-words", the password the login
// test sends, so the two must change together.
User admin_account() {
    return User{.id = "u1",
                .username = "root",
                .email = "root@example.com",
                .password_hash = "stored:secret-words",
                .role = domain::UserRole::Admin,
                .is_active = true,
                .created_at = {},
                .updated_at = {},
                .last_login_at = std::nullopt,
                .credentials_changed_at = std::nullopt,
                .credentials_generation = 0};
}

PasswordHashing plain_hashing() {
    return {.hash = [](std::string_view password) -> std::expected<std::string, std::string> {
                return "stored:" + std::string(password);
            },
            .matches = [](std::string_view password, std::string_view stored) {
                return stored == "stored:" + std::string(password);
            }};
}

class IdentityServicesTest : public ::testing::Test {
protected:
    // One context for the whole test: the user service's gate keeps the executor it first ran on.
    template <class T>
    shared::Result<T> await(std::function<AsyncResult<T>()> work) {
        // The result is returned by value once the work has ended, so the lambdas handed in may
        // capture the test's locals by reference.
        return test::run_async(io_, work);
    }

    // Declared first and therefore destroyed last, after the store and the blocking pool.
    boost::asio::io_context io_;

    std::shared_ptr<domain::storage::Store> store_ = std::make_shared<domain::storage::Store>(test::refuse_unbound);
    std::shared_ptr<shared::BlockingPool> blocking_ = std::make_shared<shared::BlockingPool>(1);
};

// Login looks the user up, checks the password and then stamps the time. The stamp fails here, and
// the caller must still get the user, with a warning in the log as the only trace.
TEST_F(IdentityServicesTest, ALostLoginStampIsLoggedAndTheLoginGoesOn) {
    store_->bind<users::Find>([](users::Find op) -> AsyncResult<std::optional<User>> {
        EXPECT_EQ(op.by, users::By::login);
        EXPECT_EQ(op.value, "root");
        co_return admin_account();
    });
    store_->bind<users::StampLastLogin>([](users::StampLastLogin op) -> AsyncResult<void> {
        EXPECT_EQ(op.id, "u1");
        co_return std::unexpected(DomainError::storage("disk full"));
    });
    AuthService service(store_, plain_hashing(), blocking_);
    // Has to exist before the login runs, or the warning would be written before anything captures
    // it.
    log::Capture capture;
    auto user = await<User>([&] { return service.login("root", "secret-words"); });
    ASSERT_TRUE(user) << user.error().display();
    EXPECT_EQ(user->id, "u1");
    EXPECT_TRUE(capture.contains(log::Level::warn, "Failed to record the last login"));
}

// Only the name check is bound, so an attempt to store the account would fail the test. The email
// is new and the name is not, yet the answer is a single flag, which is why the refusal text
// mentions both.
TEST_F(IdentityServicesTest, ATakenNameIsRefusedBeforeAnythingIsHashedOrStored) {
    store_->bind<users::NameOrEmailTaken>([](users::NameOrEmailTaken op) -> AsyncResult<bool> {
        EXPECT_EQ(op.username, "root");
        EXPECT_EQ(op.email, "new@example.com");
        co_return true;
    });
    AuthService service(store_, plain_hashing(), blocking_);
    auto refused = await<User>([&] { return service.register_account("root", "new@example.com", "secret-words"); });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), DomainError::conflict("Username or email already exists"));
}

// Both changes are refused by one rule: the service finds the account, lists the administrators
// and sees that no other active one would be left.
TEST_F(IdentityServicesTest, TheLastActiveAdministratorIsKept) {
    store_->bind<users::Find>([](users::Find op) -> AsyncResult<std::optional<User>> {
        EXPECT_EQ(op.by, users::By::id);
        co_return admin_account();
    });
    store_->bind<users::List>([](users::List op) -> AsyncResult<domain::UserPage> {
        EXPECT_EQ(op.query.role, domain::UserRole::Admin);
        // The page holds only u1, the very account being changed, and a total of 1 says there are
        // no further pages to look through.
        co_return domain::UserPage{.items = {admin_account()}, .total = 1, .page = 1, .limit = 100, .total_pages = 1};
    });
    UserService service(store_, plain_hashing(), blocking_);
    const auto last = DomainError::refusal(DomainError::Kind::Conflict, std::string(UserService::kLastAdminText));
    // Neither Update nor Delete is bound: the rule answers before either would run.
    auto demoted = await<std::optional<User>>([&] {
        // Only the role is set; the members left at std::nullopt ask for no change, so the refusal
        // can come only from the demotion.
        domain::UpdateUserDto change{.username = std::nullopt, .email = std::nullopt,
                                     .role = domain::UserRole::Viewer, .is_active = std::nullopt};
        return service.update_user("u1", std::move(change));
    });
    ASSERT_FALSE(demoted);
    EXPECT_EQ(demoted.error(), last);
    auto deleted = await<void>([&] { return service.delete_user("u1"); });
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error(), last);
}

}  // namespace
}  // namespace velkora::app
