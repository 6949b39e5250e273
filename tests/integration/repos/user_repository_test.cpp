#include "repo_fixture.hpp"

#include "infrastructure/database/repositories/user_repository.hpp"

#include <regex>

namespace velkora::infra::db::testing {
namespace {

using domain::CreateUserDto;
using domain::GetUserDto;
using domain::UserRole;

// Stands in for bcrypt, which is slow on purpose.
std::expected<std::string, std::string> fake_hash(std::string_view password) {
    if (password == "unhashable") return std::unexpected(std::string("invalid salt"));
    return "hashed:" + std::string(password);
}

class UserRepositoryTest : public RepoTest {
protected:
    UserRepository users_{db_, fake_hash};

    void create(const std::string& name, std::optional<UserRole> role = std::nullopt) {
        auto made = await(users_.create_user(CreateUserDto{name, name + "@example.com", "secret", role}));
        ASSERT_TRUE(made) << made.error().display();
    }
    std::vector<std::string> names(const domain::UserPage& page) {
        std::vector<std::string> out;
        for (const auto& u : page.items) out.push_back(u.username);
        return out;
    }
};

TEST_F(UserRepositoryTest, CreateStoresAViewerWithAFreshIdAndTheHash) {
    const auto before = shared::utc_now();
    create("alice");
    auto user = ok(users_.get_user_by_username("alice"));
    ASSERT_TRUE(user);
    EXPECT_TRUE(std::regex_match(user->id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << user->id;
    EXPECT_EQ(user->email, "alice@example.com");
    EXPECT_EQ(user->password_hash, "hashed:secret");
    EXPECT_EQ(user->role, UserRole::Viewer);
    EXPECT_TRUE(user->is_active);
    EXPECT_EQ(user->created_at, user->updated_at);
    EXPECT_GE(user->created_at, before);
    EXPECT_FALSE(user->last_login_at);
    EXPECT_EQ(ok(users_.get_user_by_id(user->id)), user);
    EXPECT_EQ(ok(users_.get_user_by_email("alice@example.com")), user);
    EXPECT_FALSE(ok(users_.get_user_by_email("ALICE@example.com")));
}

TEST_F(UserRepositoryTest, DuplicatesAndHashFailuresWriteNothing) {
    create("alice", UserRole::Admin);
    EXPECT_EQ(scalar("SELECT role FROM users"), "admin");
    const auto duplicate = DomainError::conflict("Username or email already exists");
    EXPECT_EQ(await(users_.create_user({"alice", "other@example.com", "x", {}})).error(), duplicate);
    EXPECT_EQ(await(users_.create_user({"bob", "alice@example.com", "x", {}})).error(), duplicate);
    EXPECT_EQ(await(users_.create_user({"carol", "c@example.com", "unhashable", {}})).error(),
              DomainError::validation("Failed to hash password: invalid salt"));
    EXPECT_EQ(count("SELECT count(*) FROM users"), 1);
}

TEST_F(UserRepositoryTest, PagingIsClampedAndCounted) {
    for (int i = 1; i <= 7; ++i) create(fmt::format("user{}", i));
    struct Case {
        std::optional<std::uint32_t> page, size;
        std::uint32_t want_page, want_limit, want_pages;
        std::size_t want_items;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, 1, 20, 1, 7}, {0, 0, 1, 1, 7, 1}, {1, 500, 1, 100, 1, 7},
        {3, 3, 3, 3, 3, 1},                        {4, 3, 4, 3, 3, 0},
    };
    for (const auto& c : cases) {
        const auto page = ok(users_.list_users(GetUserDto{.page = c.page, .page_size = c.size}));
        EXPECT_EQ(page.total, 7u);
        EXPECT_EQ(page.page, c.want_page);
        EXPECT_EQ(page.limit, c.want_limit);
        EXPECT_EQ(page.total_pages, c.want_pages);
        EXPECT_EQ(page.items.size(), c.want_items);
    }
    EXPECT_EQ(ok(users_.list_users(GetUserDto{.search = "nobody"})).total_pages, 0u);
}

TEST_F(UserRepositoryTest, SearchIsLiteralAndCaseInsensitiveForAscii) {
    create("Admin");
    create("under_score");
    create("underXscore");
    create("percent%user");
    EXPECT_EQ(names(ok(users_.list_users({.search = "adm"}))), (std::vector<std::string>{"Admin"}));
    EXPECT_EQ(names(ok(users_.list_users({.search = "under_", .sort_by = "username"}))),
              (std::vector<std::string>{"under_score"}));
    EXPECT_EQ(names(ok(users_.list_users({.search = "%"}))), (std::vector<std::string>{"percent%user"}));
    EXPECT_EQ(ok(users_.list_users({.search = ""})).total, 4u);
    EXPECT_EQ(ok(users_.list_users({.search = "\\"})).total, 0u);
    EXPECT_EQ(ok(users_.list_users({.search = "example.com"})).total, 4u);  // the e-mail matches too
}

TEST_F(UserRepositoryTest, RoleFilterAndSortFields) {
    create("carol", UserRole::Viewer);
    create("alice", UserRole::Operator);
    create("bob", UserRole::Admin);
    exec("UPDATE users SET created_at = '2025-01-0' || (CASE username WHEN 'carol' THEN 1 WHEN 'alice' THEN 2 "
         "ELSE 3 END) || 'T00:00:00+00:00'");
    EXPECT_EQ(names(ok(users_.list_users({.sort_by = "role"}))), (std::vector<std::string>{"bob", "alice", "carol"}));
    EXPECT_EQ(names(ok(users_.list_users({.sort_by = "username"}))),
              (std::vector<std::string>{"alice", "bob", "carol"}));
    EXPECT_EQ(names(ok(users_.list_users({.sort_by = "email"}))), (std::vector<std::string>{"alice", "bob", "carol"}));
    // Anything else (case matters) is newest first.
    EXPECT_EQ(names(ok(users_.list_users({.sort_by = "Email"}))), (std::vector<std::string>{"bob", "alice", "carol"}));
    EXPECT_EQ(names(ok(users_.list_users({.sort_by = "username; DROP TABLE users"}))),
              (std::vector<std::string>{"bob", "alice", "carol"}));
    EXPECT_EQ(names(ok(users_.list_users({.role = UserRole::Operator}))), (std::vector<std::string>{"alice"}));
    EXPECT_EQ(ok(users_.list_users({.search = "b", .role = UserRole::Admin})).total, 1u);
}

TEST_F(UserRepositoryTest, UpdateChangesOnlyWhatIsGiven) {
    create("alice");
    create("bob");
    const auto alice = *ok(users_.get_user_by_username("alice"));
    exec("UPDATE users SET updated_at = '2000-01-01T00:00:00+00:00'");

    auto same = ok(users_.update_user(alice.id, {}));
    ASSERT_TRUE(same);
    EXPECT_EQ(same->username, "alice");
    EXPECT_GT(same->updated_at, alice.created_at - 1s);

    auto renamed = ok(users_.update_user(alice.id, {.username = std::nullopt, .email = "a@new.example"}));
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->username, "alice");
    EXPECT_EQ(renamed->email, "a@new.example");
    EXPECT_EQ(renamed->role, alice.role);

    auto promoted = ok(users_.update_user(alice.id, {.role = UserRole::Operator, .is_active = false}));
    ASSERT_TRUE(promoted);
    EXPECT_EQ(promoted->role, UserRole::Operator);
    EXPECT_FALSE(promoted->is_active);
    EXPECT_EQ(promoted->email, "a@new.example");
    EXPECT_EQ(scalar("SELECT role || ' ' || is_active FROM users WHERE username = 'alice'"), "operator 0");

    EXPECT_EQ(await(users_.update_user(alice.id, {.username = "bob", .email = std::nullopt})).error(),
              DomainError::conflict("Username or email already exists"));
    EXPECT_FALSE(ok(users_.update_user("no-such-id", {.username = "x", .email = std::nullopt})));
}

TEST_F(UserRepositoryTest, DeleteOfAMissingIdIsNotFound) {
    create("alice");
    const auto alice = *ok(users_.get_user_by_username("alice"));
    EXPECT_TRUE(await(users_.delete_user(alice.id)));
    EXPECT_EQ(await(users_.delete_user(alice.id)).error(), DomainError::not_found("User", "id", alice.id));
}

TEST_F(UserRepositoryTest, UnknownRoleTextIsAStorageFailure) {
    create("alice");
    exec("UPDATE users SET role = 'Admin'");
    auto user = await(users_.get_user_by_username("alice"));
    ASSERT_FALSE(user);
    EXPECT_TRUE(user.error().is_storage_error());
    EXPECT_NE(user.error().message().find("unexpected value for UserRole enum: Admin"), std::string::npos);
}

}  // namespace
}  // namespace velkora::infra::db::testing
