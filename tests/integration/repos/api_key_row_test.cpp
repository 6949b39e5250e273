#include "repo_fixture.hpp"

#include "infrastructure/database/entities/api_key_row.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

namespace velkora::infra::db::testing {
namespace {

class ApiKeyRowTest : public RepoTest {
protected:
    void SetUp() override {
        for (const char* id : {"u1", "u2"})
            exec(fmt::format("INSERT INTO users (id, username, email, password_hash, created_at, updated_at) VALUES "
                             "('{0}', '{0}', '{0}@x', 'h', '2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00')",
                             id));
    }

    ApiKeyRow key(const std::string& id, const std::string& user, const std::string& hash) {
        return ApiKeyRow{.id = id,
                         .name = "ci",
                         .key_hash = hash,
                         .prefix = "vk_abcd",
                         .user_id = user,
                         .scopes = scopes_to_json({"read", "write"}),
                         .is_active = true,
                         .created_at = at(),
                         .expires_at = at(24h * 30),
                         .last_used_at = std::nullopt};
    }

    template <class Fn>
    auto sync(Fn fn) {
        auto v = db_.run_sync(fn);
        EXPECT_TRUE(v) << v.error().message();
        if constexpr (!std::is_void_v<typename decltype(v)::value_type>) return std::move(*v);
    }
};

TEST_F(ApiKeyRowTest, InsertedKeyIsFoundByItsHashUntilRevoked) {
    const ApiKeyRow k = key("k1", "u1", std::string(64, 'a'));
    sync([&](SQLite::Database& c) { insert_api_key_row(c, k); });
    EXPECT_EQ(scalar("SELECT scopes FROM api_keys"), R"(["read","write"])");
    EXPECT_EQ(scalar("SELECT expires_at FROM api_keys"), "2025-03-31T10:15:30+00:00");

    auto found = sync([&](SQLite::Database& c) { return find_active_api_key_by_hash(c, std::string(64, 'a')); });
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, "k1");
    EXPECT_EQ(found->expires_at, k.expires_at);

    // Another user cannot revoke it.
    EXPECT_FALSE(sync([&](SQLite::Database& c) { return deactivate_api_key(c, "k1", "u2"); }));
    EXPECT_TRUE(sync([&](SQLite::Database& c) { return deactivate_api_key(c, "k1", "u1"); }));
    EXPECT_FALSE(sync([&](SQLite::Database& c) { return find_active_api_key_by_hash(c, std::string(64, 'a')); }));

    auto listed = sync([&](SQLite::Database& c) { return find_api_keys_by_user(c, "u1"); });
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_FALSE(listed[0].is_active);
    EXPECT_TRUE(sync([&](SQLite::Database& c) { return find_api_keys_by_user(c, "u2"); }).empty());
}

TEST_F(ApiKeyRowTest, LastUseIsTheOnlyColumnTouched) {
    sync([&](SQLite::Database& c) { insert_api_key_row(c, key("k1", "u1", "h1")); });
    const std::string before = scalar("SELECT name || prefix || scopes || is_active || created_at FROM api_keys");
    sync([&](SQLite::Database& c) { touch_api_key_last_used(c, "k1", at(1h)); });
    EXPECT_EQ(scalar("SELECT last_used_at FROM api_keys"), "2025-03-01T11:15:30+00:00");
    EXPECT_EQ(scalar("SELECT name || prefix || scopes || is_active || created_at FROM api_keys"), before);
}

TEST_F(ApiKeyRowTest, OwnerDeletionKeepsTheKeyWithoutOwner) {
    sync([&](SQLite::Database& c) { insert_api_key_row(c, key("k1", "u1", "h1")); });
    exec("DELETE FROM users WHERE id = 'u1'");
    auto found = sync([&](SQLite::Database& c) { return find_active_api_key_by_hash(c, "h1"); });
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->user_id);
}

TEST_F(ApiKeyRowTest, ScopesThatAreNotAStringArrayReadAsNone) {
    EXPECT_EQ(scopes_from_json(R"(["read","superadmin"])"), (std::vector<std::string>{"read", "superadmin"}));
    EXPECT_EQ(scopes_to_json({}), "[]");
    for (const char* stored : {"not json", "{}", R"(["a", 1])", "\"admin\"", ""})
        EXPECT_TRUE(scopes_from_json(stored).empty()) << stored;
}

}  // namespace
}  // namespace velkora::infra::db::testing
