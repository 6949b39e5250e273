/*
 * Checks how API keys are stored, found, revoked and listed. Keys are written through the storage
 * jobs and then looked at twice, as raw column text by SQL and as domain values by the read jobs,
 * so the stored form and its reading are pinned separately. Two users exist before each test,
 * which lets one try to act on the other's key.
 */
#include "repo_fixture.hpp"

#include "domain/storage/api_keys.hpp"

namespace velkora::infra::db::testing {
namespace {

using domain::ApiKey;
namespace api_keys = domain::storage::api_keys;

class ApiKeyRowTest : public RepoTest {
protected:
    void SetUp() override {
        for (const char* id : {"u1", "u2"})
            exec(fmt::format("INSERT INTO users (id, username, email, password_hash, created_at, updated_at) VALUES "
                             "('{0}', '{0}', '{0}@x', 'h', '2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00')",
                             id));
    }

    // Every time comes from the fixed at(), so a key read back can be compared whole and the
    // stored texts are known in advance.
    ApiKey key(const std::string& id, const std::string& user, const std::string& hash) {
        return ApiKey{.id = id,
                      .name = "ci",
                      .key_hash = hash,
                      .prefix = "vk_abcd",
                      .user_id = user,
                      .scopes = {"read", "write"},
                      .is_active = true,
                      .created_at = at(),
                      .expires_at = at(24h * 30),
                      .last_used_at = std::nullopt};
    }
    void insert(const ApiKey& k) {
        auto done = run<api_keys::Insert>(k);
        ASSERT_TRUE(done) << done.error().display();
    }
};

TEST_F(ApiKeyRowTest, InsertedKeyIsFoundByItsHashUntilRevoked) {
    const ApiKey k = key("k1", "u1", std::string(64, 'a'));
    insert(k);
    EXPECT_EQ(scalar("SELECT scopes FROM api_keys"), R"(["read","write"])");
    // 30 days after 2025-03-01T10:15:30.
    EXPECT_EQ(scalar("SELECT expires_at FROM api_keys"), "2025-03-31T10:15:30+00:00");

    auto found = run<api_keys::FindActiveByHash>(std::string(64, 'a')).value();
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, k);

    // Another user cannot revoke it.
    EXPECT_EQ(run<api_keys::Deactivate>("k1", "u2"), false);
    // The wrong owner above got false, not an error; only the owner's call changes the row.
    EXPECT_EQ(run<api_keys::Deactivate>("k1", "u1"), true);
    EXPECT_FALSE(run<api_keys::FindActiveByHash>(std::string(64, 'a')).value());

    // Revoking keeps the row: the lookup by hash no longer gives it, but the owner's list still
    // does, as inactive.
    const auto listed = run<api_keys::ListByUser>("u1").value();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_FALSE(listed[0].is_active);
    EXPECT_TRUE(run<api_keys::ListByUser>("u2")->empty());
}

TEST_F(ApiKeyRowTest, LastUseIsTheOnlyColumnTouched) {
    insert(key("k1", "u1", "h1"));
    // Joins five columns into one text, so a change to any of them shows in a single comparison.
    const std::string before = scalar("SELECT name || prefix || scopes || is_active || created_at FROM api_keys");
    ASSERT_TRUE(run<api_keys::TouchLastUsed>("k1", at(1h)));
    EXPECT_EQ(scalar("SELECT last_used_at FROM api_keys"), "2025-03-01T11:15:30+00:00");
    EXPECT_EQ(scalar("SELECT name || prefix || scopes || is_active || created_at FROM api_keys"), before);
}

// The key outlives its user and is still found as active, now with an empty user_id.
TEST_F(ApiKeyRowTest, OwnerDeletionKeepsTheKeyWithoutOwner) {
    insert(key("k1", "u1", "h1"));
    exec("DELETE FROM users WHERE id = 'u1'");
    auto found = run<api_keys::FindActiveByHash>("h1").value();
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->user_id);
}

TEST_F(ApiKeyRowTest, ScopesThatAreNotAStringArrayReadAsNone) {
    auto unlimited = key("k1", "u1", "h1");
    unlimited.scopes.clear();
    insert(unlimited);
    EXPECT_EQ(scalar("SELECT scopes FROM api_keys"), "[]");
    // Scope names are not checked against a known set on reading; any array of strings comes back
    // as stored.
    exec(R"(UPDATE api_keys SET scopes = '["read","superadmin"]')");
    EXPECT_EQ(run<api_keys::ListByUser>("u1").value().at(0).scopes, (std::vector<std::string>{"read", "superadmin"}));
    // One wrong element drops the whole list: ["a", 1] reads as no scopes, not as "a". The row
    // itself stays readable.
    for (const char* stored : {"not json", "{}", R"(["a", 1])", "\"admin\"", ""}) {
        exec(fmt::format("UPDATE api_keys SET scopes = '{}'", stored));
        EXPECT_TRUE(run<api_keys::ListByUser>("u1").value().at(0).scopes.empty()) << stored;
    }
}

}  // namespace
}  // namespace velkora::infra::db::testing
