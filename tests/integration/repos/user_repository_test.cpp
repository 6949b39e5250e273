/*
 * Drives the user commands and queries, and the service's registration on top of them, against a
 * SQLite database. Most tests store accounts built by `account` through `create`, run one command
 * and read the result back with `find`, `list` or raw SQL. Raw updates put known times or an
 * unknown role into the rows, so that a later change or a failed read can be told apart.
 * Registration goes through the same repositories, with a predictable hash in place of the slow
 * one.
 */
#include "repo_fixture.hpp"

#include "application/identity/user_service.hpp"
#include "domain/storage/users.hpp"

#include <regex>

namespace velkora::infra::db::testing {
namespace {

using domain::GetUserDto;
using domain::User;
using domain::UserRole;
namespace users = domain::storage::users;

// Stands in for bcrypt, which is slow on purpose.
std::expected<std::string, std::string> fake_hash(std::string_view password) {
    // One password is set aside to fail, which lets a test reach the service's handling of a hash
    // error.
    if (password == "unhashable") return std::unexpected(std::string("invalid salt"));
    return "hashed:" + std::string(password);
}

class UserRepositoryTest : public RepoTest {
protected:
    // Builds an account without storing it. Id, e-mail and hash follow from the name, so tests can
    // write "id-alice" directly; a single clock reading gives both times the same value.
    User account(const std::string& name, std::optional<UserRole> role = std::nullopt) {
        const auto now = shared::utc_now();
        return User{.id = "id-" + name,
                    .username = name,
                    .email = name + "@example.com",
                    .password_hash = "hashed:secret",
                    .role = role.value_or(UserRole::Viewer),
                    .is_active = true,
                    .created_at = now,
                    .updated_at = now};
    }
    // Returning void allows ASSERT here, but a failure leaves only this helper and the calling
    // test runs on.
    void create(const std::string& name, std::optional<UserRole> role = std::nullopt) {
        auto made = run<users::Insert>(account(name, role));
        ASSERT_TRUE(made) << made.error().display();
    }
    domain::UserPage list(GetUserDto query) {
        auto page = run<users::List>(std::move(query));
        EXPECT_TRUE(page) << page.error().display();
        return page.value_or(domain::UserPage{});
    }
    // A missing user and a failed query both come back empty, but the failed query also fails the
    // test. A test that expects an error has to call `run` itself.
    std::optional<User> find(users::By by, const std::string& value) {
        auto found = run<users::Find>(by, value);
        EXPECT_TRUE(found) << found.error().display();
        return found.value_or(std::nullopt);
    }
    // Keeps the order of the page, which the sort tests rely on.
    std::vector<std::string> names(const domain::UserPage& page) {
        std::vector<std::string> out;
        for (const auto& u : page.items) out.push_back(u.username);
        return out;
    }

    // The service's registration over this database, with the stand-in hash.
    std::shared_ptr<shared::BlockingPool> blocking_ = std::make_shared<shared::BlockingPool>(1);
    // The shared pointer has an empty owner and merely points at repos_, so it never deletes it.
    // repos_ belongs to the base class and therefore outlives this member. blocking_ must stay
    // declared above, because members are initialised in declaration order and the service
    // receives it here.
    app::UserService service_{std::shared_ptr<const domain::storage::Store>(std::shared_ptr<void>(), &repos_),
                              app::PasswordHashing{.hash = fake_hash, .matches = {}}, blocking_};
};

TEST_F(UserRepositoryTest, RegistrationStoresAViewerWithAFreshIdAndTheHash) {
    // Read before registering, as the lower bound for created_at.
    const auto before = shared::utc_now();
    auto registered = await(service_.register_user("alice", "alice@example.com", "secret-words"));
    ASSERT_TRUE(registered) << registered.error().display();
    auto user = find(users::By::username, "alice");
    ASSERT_TRUE(user);
    // The account returned to the caller equals the row read back, times included.
    EXPECT_EQ(*user, *registered);
    // The form of a random (version 4) UUID in lower case: the third group starts with 4 and the
    // fourth with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(user->id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << user->id;
    EXPECT_EQ(user->email, "alice@example.com");
    EXPECT_EQ(user->password_hash, "hashed:secret-words");
    EXPECT_EQ(user->role, UserRole::Viewer);
    EXPECT_TRUE(user->is_active);
    EXPECT_EQ(user->created_at, user->updated_at);
    EXPECT_GE(user->created_at, before);
    EXPECT_FALSE(user->last_login_at);
    EXPECT_EQ(find(users::By::id, user->id), user);
    EXPECT_EQ(find(users::By::email, "alice@example.com"), user);
    // E-mail lookup respects case, unlike the list search.
    EXPECT_FALSE(find(users::By::email, "ALICE@example.com"));
}

TEST_F(UserRepositoryTest, DuplicatesAndHashFailuresWriteNothing) {
    create("alice", UserRole::Admin);
    EXPECT_EQ(scalar("SELECT role FROM users"), "admin");
    const auto duplicate = DomainError::conflict("Username or email already exists");
    auto same_name = account("alice");
    // With a new id and e-mail, the username is the one value left to collide. The next account
    // collides by e-mail alone, and both must give the same message.
    same_name.id = "other-id";
    same_name.email = "other@example.com";
    EXPECT_EQ(run<users::Insert>(same_name).error(), duplicate);
    auto same_email = account("bob");
    same_email.email = "alice@example.com";
    EXPECT_EQ(run<users::Insert>(same_email).error(), duplicate);
    // Hashing fails before anything is inserted, so the count below is still 1.
    EXPECT_EQ(await(service_.register_user("carol", "c@example.com", "unhashable")).error(),
              DomainError::validation("Failed to hash password: invalid salt"));
    EXPECT_EQ(count("SELECT count(*) FROM users"), 1);
}

TEST_F(UserRepositoryTest, LoginFindsTheUsernameOrTheEmail) {
    create("alice");
    EXPECT_EQ(find(users::By::login, "alice")->id, "id-alice");
    EXPECT_EQ(find(users::By::login, "alice@example.com")->id, "id-alice");
    EXPECT_FALSE(find(users::By::login, "Alice"));
    // The comparison is with the whole result, so an error would equal neither true nor false and
    // would fail the test.
    EXPECT_EQ(run<users::NameOrEmailTaken>("alice", "new@example.com"), true);
    EXPECT_EQ(run<users::NameOrEmailTaken>("new", "alice@example.com"), true);
    EXPECT_EQ(run<users::NameOrEmailTaken>("new", "new@example.com"), false);
}

TEST_F(UserRepositoryTest, LoginStampAndPasswordChangeWriteTheirColumnsOnly) {
    create("alice");
    // An old, known time makes any unwanted write to updated_at visible.
    exec("UPDATE users SET updated_at = '2000-01-01T00:00:00+00:00'");
    ASSERT_TRUE(run<users::StampLastLogin>("id-alice", at()));
    EXPECT_EQ(scalar("SELECT last_login_at || ' ' || updated_at FROM users"),
              "2025-03-01T10:15:30+00:00 2000-01-01T00:00:00+00:00");

    EXPECT_EQ(run<users::ReplacePasswordHash>("id-alice", "hashed:new", at(1h)), true);
    // Joining with || yields NULL if any part is NULL, so this also proves that all four columns
    // are set. at(1h) is 11:15:30, and the one replacement leaves the generation at 1.
    EXPECT_EQ(scalar("SELECT password_hash || ' ' || updated_at || ' ' || credentials_changed_at || ' ' || "
                     "credentials_generation FROM users"),
              "hashed:new 2025-03-01T11:15:30+00:00 2025-03-01T11:15:30+00:00 1");
    // An unknown id is answered with false, not with an error.
    EXPECT_EQ(run<users::ReplacePasswordHash>("no-such-id", "hashed:new", at(1h)), false);
}

TEST_F(UserRepositoryTest, TheStartCountsTheAccountsAndReadsTheAdministratorsHashes) {
    EXPECT_EQ(run<users::Count>(), 0);
    auto admin = account("root", UserRole::Admin);
    ASSERT_TRUE(run<users::InsertFirstAdmin>(admin));
    create("viewer");
    EXPECT_EQ(run<users::Count>(), 2);
    // The first call matches by username alone and the next by e-mail alone. The viewer matches by
    // both and still yields nothing, because the role has to be administrator.
    EXPECT_EQ(run<users::AdminPasswordHashes>("root", "nobody@example.com").value(),
              std::vector<std::string>{"hashed:secret"});
    EXPECT_EQ(run<users::AdminPasswordHashes>("nobody", "root@example.com").value(),
              std::vector<std::string>{"hashed:secret"});
    EXPECT_TRUE(run<users::AdminPasswordHashes>("viewer", "viewer@example.com")->empty());

    // The start's own wording of a failed insert.
    const auto failed = run<users::InsertFirstAdmin>(admin);
    ASSERT_FALSE(failed);
    // Unlike `Insert`, this command passes on the database's own text. The prefix ends at "users."
    // because the repeated account clashes in more than one column, and the test does not fix
    // which one is named.
    EXPECT_TRUE(failed.error().message().starts_with(
        "Database error: Execution Error: error returned from database: (code: 2067) UNIQUE constraint failed: users."))
        << failed.error().message();
}

TEST_F(UserRepositoryTest, PagingIsClampedAndCounted) {
    for (int i = 1; i <= 7; ++i) create(fmt::format("user{}", i));
    struct Case {
        std::optional<std::uint32_t> page, size;
        std::uint32_t want_page, want_limit, want_pages;
        std::size_t want_items;
    };
    // Seven users. Nothing given means page 1 of size 20; zeros are raised to 1, giving seven
    // pages of one; size 500 is cut to 100. With size 3 the pages hold 3, 3 and 1, so page 3 has
    // one item. Page 4 lies past the end: it keeps its number and comes back empty.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 1, 20, 1, 7}, {0, 0, 1, 1, 7, 1}, {1, 500, 1, 100, 1, 7},
        {3, 3, 3, 3, 3, 1},                        {4, 3, 4, 3, 3, 0},
    };
    for (const auto& c : cases) {
        const auto page = list(GetUserDto{.page = c.page, .page_size = c.size});
        EXPECT_EQ(page.total, 7u);
        EXPECT_EQ(page.page, c.want_page);
        EXPECT_EQ(page.limit, c.want_limit);
        EXPECT_EQ(page.total_pages, c.want_pages);
        EXPECT_EQ(page.items.size(), c.want_items);
    }
    // No match means zero pages, not one empty page.
    EXPECT_EQ(list(GetUserDto{.search = "nobody"}).total_pages, 0u);
}

TEST_F(UserRepositoryTest, SearchIsLiteralAndCaseInsensitiveForAscii) {
    create("Admin");
    create("under_score");
    create("underXscore");
    create("percent%user");
    EXPECT_EQ(names(list({.search = "adm"})), (std::vector<std::string>{"Admin"}));
    // As a LIKE wildcard, "_" would match any character and also find underXscore. In the same
    // way, a bare "%" below would find all four.
    EXPECT_EQ(names(list({.search = "under_", .sort_by = "username"})), (std::vector<std::string>{"under_score"}));
    EXPECT_EQ(names(list({.search = "%"})), (std::vector<std::string>{"percent%user"}));
    // An empty search does not filter, while a lone backslash is searched for as a character and
    // found nowhere.
    EXPECT_EQ(list({.search = ""}).total, 4u);
    EXPECT_EQ(list({.search = "\\"}).total, 0u);
    EXPECT_EQ(list({.search = "example.com"}).total, 4u);  // the e-mail matches too
}

TEST_F(UserRepositoryTest, RoleFilterAndSortFields) {
    create("carol", UserRole::Viewer);
    create("alice", UserRole::Operator);
    create("bob", UserRole::Admin);
    // Gives carol the 1st, alice the 2nd and bob the 3rd of January, so newest first is bob,
    // alice, carol whatever the clock said at insertion.
    exec("UPDATE users SET created_at = '2025-01-0' || (CASE username WHEN 'carol' THEN 1 WHEN 'alice' THEN 2 "
         "ELSE 3 END) || 'T00:00:00+00:00'");
    // Roles sort by their stored text: admin, operator, viewer.
    EXPECT_EQ(names(list({.sort_by = "role"})), (std::vector<std::string>{"bob", "alice", "carol"}));
    EXPECT_EQ(names(list({.sort_by = "username"})), (std::vector<std::string>{"alice", "bob", "carol"}));
    EXPECT_EQ(names(list({.sort_by = "email"})), (std::vector<std::string>{"alice", "bob", "carol"}));
    // Anything else (case matters) is newest first.
    EXPECT_EQ(names(list({.sort_by = "Email"})), (std::vector<std::string>{"bob", "alice", "carol"}));
    // A sort_by that is not one of the known names picks the default order, whatever it contains.
    EXPECT_EQ(names(list({.sort_by = "username; DROP TABLE users"})), (std::vector<std::string>{"bob", "alice", "carol"}));
    EXPECT_EQ(names(list({.role = UserRole::Operator})), (std::vector<std::string>{"alice"}));
    EXPECT_EQ(list({.search = "b", .role = UserRole::Admin}).total, 1u);
}

TEST_F(UserRepositoryTest, UpdateChangesOnlyWhatIsGiven) {
    create("alice");
    create("bob");
    // Loaded before the raw update, so it keeps the real creation time for the comparison below.
    const auto alice = *find(users::By::username, "alice");
    exec("UPDATE users SET updated_at = '2000-01-01T00:00:00+00:00'");

    // An update with no fields still returns the user and moves updated_at forward from the year
    // 2000.
    auto same = run<users::Update>(alice.id, domain::UpdateUserDto{}).value();
    ASSERT_TRUE(same);
    EXPECT_EQ(same->username, "alice");
    EXPECT_GT(same->updated_at, alice.created_at - 1s);

    // A field left as nullopt is not touched, so the username and role must survive this.
    const domain::UpdateUserDto new_email{.username = std::nullopt, .email = "a@new.example"};
    auto renamed = run<users::Update>(alice.id, new_email).value();
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->username, "alice");
    EXPECT_EQ(renamed->email, "a@new.example");
    EXPECT_EQ(renamed->role, alice.role);

    const domain::UpdateUserDto promote{.role = UserRole::Operator, .is_active = false};
    auto promoted = run<users::Update>(alice.id, promote).value();
    ASSERT_TRUE(promoted);
    EXPECT_EQ(promoted->role, UserRole::Operator);
    EXPECT_FALSE(promoted->is_active);
    EXPECT_EQ(promoted->email, "a@new.example");
    EXPECT_EQ(scalar("SELECT role || ' ' || is_active FROM users WHERE username = 'alice'"), "operator 0");

    const domain::UpdateUserDto take_bob{.username = "bob", .email = std::nullopt};
    // bob exists, so the unique username turns the update into the same conflict that an insert
    // reports.
    EXPECT_EQ(run<users::Update>(alice.id, take_bob).error(), DomainError::conflict("Username or email already exists"));
    const domain::UpdateUserDto rename{.username = "x", .email = std::nullopt};
    // An unknown id is a success with an empty user here, whereas `Delete` reports not found.
    EXPECT_FALSE(run<users::Update>("no-such-id", rename).value());
}

TEST_F(UserRepositoryTest, DeleteOfAMissingIdIsNotFound) {
    create("alice");
    const auto alice = *find(users::By::username, "alice");
    EXPECT_TRUE(run<users::Delete>(alice.id));
    // The second delete of the same id shows that the first one removed the row.
    EXPECT_EQ(run<users::Delete>(alice.id).error(), DomainError::not_found("User", "id", alice.id));
}

TEST_F(UserRepositoryTest, UnknownRoleTextIsAStorageFailure) {
    create("alice");
    // The stored form is "admin", so the capital alone makes this unknown. Unlike a transaction's
    // status, an unknown role has no fallback and fails the read.
    exec("UPDATE users SET role = 'Admin'");
    auto user = run<users::Find>(users::By::username, "alice");
    ASSERT_FALSE(user);
    EXPECT_TRUE(user.error().is_storage_error());
    EXPECT_NE(user.error().message().find("unexpected value for UserRole enum: Admin"), std::string::npos);
}

}  // namespace
}  // namespace velkora::infra::db::testing
