#include "infrastructure/database/connection_url.hpp"
#include "infrastructure/database/db_error.hpp"

#include <gtest/gtest.h>

namespace velkora::infra::db {
namespace {

TEST(MaskDatabaseUrl, MasksOnlyThePassword) {
    struct Case {
        std::string_view url, shown;
    };
    const Case cases[] = {
        {"postgres://csms:s3cret@localhost:5432/csms", "postgres://csms:***@localhost:5432/csms"},
        {"postgres://csms:p@ss:w0rd@db/csms?sslmode=require", "postgres://csms:***@db/csms?sslmode=require"},
        {"postgres://csms@localhost/csms", "postgres://csms@localhost/csms"},
        {"postgres://csms:@localhost/csms", "postgres://csms:***@localhost/csms"},
        {"sqlite://./ocpp.db?mode=rwc", "sqlite://./ocpp.db?mode=rwc"},
        {"sqlite:///var/lib/a:b@c.db", "sqlite:///var/lib/a:b@c.db"},
        {"not a url", "not a url"},
    };
    for (const auto& c : cases) EXPECT_EQ(mask_database_url(c.url), c.shown) << c.url;
}

TEST(IsValidUrl, FollowsTheUrlRules) {
    struct Case {
        std::string_view url;
        bool valid;
    };
    const Case cases[] = {
        {"sqlite://./ocpp.db?mode=rwc", true},
        {"sqlite:///abs/path/ocpp.db", true},
        {"sqlite:ocpp.db", true},
        {"sqlite://./my db.db", true},
        {"postgres://u:p@[::1]:5432/db", true},
        {"postgres://u:p@host:5432/db", true},
        {"ocpp.db", false},
        {"", false},
        {"1sqlite://x", false},
        {"sqlite://host:99999/x", false},
        {"sqlite://host:12ab/x", false},
        {"postgres://u:p@/db", false},
        {"postgres://[::zz]/db", false},
        {"sqlite://ho st/x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_url(c.url), c.valid) << c.url;
}

TEST(ParseSqliteUrl, ReadsPathAndOptions) {
    auto plain = parse_sqlite_url("sqlite://./ocpp.db?mode=rwc");
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->path, "./ocpp.db");
    EXPECT_EQ(plain->mode, SqliteTarget::Mode::read_write_create);

    auto opts = parse_sqlite_url("sqlite:data/a%20b.db?mode=ro&cache=shared&immutable=true&vfs=unix");
    ASSERT_TRUE(opts.has_value());
    EXPECT_EQ(opts->path, "data/a b.db");
    EXPECT_EQ(opts->mode, SqliteTarget::Mode::read_only);
    EXPECT_TRUE(opts->shared_cache);
    EXPECT_TRUE(opts->immutable);
    EXPECT_EQ(opts->vfs, "unix");

    struct Bad {
        std::string_view url, message;
    };
    const Bad bad[] = {
        {"sqlite://./a.db?mode=fast",
         "Connection Error: error with configuration: invalid value `fast` for query parameter `mode` while parsing "
         "connection URL"},
        {"sqlite://./a%FF.db", "Connection Error: error with configuration: the database path is not valid UTF-8"},
        {"sqlite://?mode=rwc", "Connection Error: error with configuration: the connection URL names no database file"},
    };
    for (const auto& b : bad) {
        auto r = parse_sqlite_url(b.url);
        ASSERT_FALSE(r.has_value()) << b.url;
        EXPECT_EQ(r.error().message(), b.message) << b.url;
    }
}

TEST(DbError, DisplayForms) {
    EXPECT_EQ(DbError::connection("x").message(), "Connection Error: x");
    EXPECT_EQ(DbError(DbErrorKind::execution, "x").message(), "Execution Error: x");
    EXPECT_EQ(DbError(DbErrorKind::query, "x").message(), "Query Error: x");
    EXPECT_EQ(DbError::pool_timed_out().message(), "Failed to acquire connection from pool: Connection pool timed out");
    EXPECT_EQ(DbError::pool_closed().message(), "Failed to acquire connection from pool: Connection closed");
    EXPECT_EQ(DbError::custom("x").message(), "Custom Error: x");
    EXPECT_EQ(DbError::from_sqlite(DbErrorKind::query, 2067, "UNIQUE constraint failed: t.c").message(),
              "Query Error: error returned from database: (code: 2067) UNIQUE constraint failed: t.c");
    EXPECT_EQ(fmt::format("{}", DbError::custom("y")), "Custom Error: y");
}

TEST(DbError, BecomesAStorageErrorWhoseFaultFollowsTheSqliteCode) {
    using Fault = shared::DomainError::StorageFault;
    struct Case {
        DbError error;
        Fault fault;
    };
    const Case cases[] = {
        {DbError::from_sqlite(DbErrorKind::execution, 5, "database is locked"), Fault::busy},          // BUSY
        {DbError::from_sqlite(DbErrorKind::execution, 517, "database is locked"), Fault::busy},        // BUSY_SNAPSHOT
        {DbError::from_sqlite(DbErrorKind::execution, 6, "database table is locked"), Fault::busy},    // LOCKED
        {DbError::from_sqlite(DbErrorKind::execution, 2067, "UNIQUE constraint failed: t.c"), Fault::duplicate},
        {DbError::from_sqlite(DbErrorKind::execution, 1555, "UNIQUE constraint failed: t.id"), Fault::duplicate},
        {DbError::from_sqlite(DbErrorKind::execution, 787, "FOREIGN KEY constraint failed"), Fault::other},
        {DbError::from_sqlite(DbErrorKind::query, 1, "no such table: t"), Fault::other},
        {DbError::pool_timed_out(), Fault::other},
        {DbError::custom("database is locked"), Fault::other},  // the text decides nothing
    };
    for (const auto& c : cases) {
        const auto error = to_domain_error(c.error);
        EXPECT_TRUE(error.is_storage_error()) << c.error.message();
        EXPECT_EQ(error.storage_fault(), c.fault) << c.error.message();
        EXPECT_EQ(error.is_transient(), c.fault == Fault::busy) << c.error.message();
        EXPECT_EQ(error.message(), "Database error: " + c.error.message());
        EXPECT_EQ(error.display(), "Validation: Database error: " + c.error.message());
    }
}

}  // namespace
}  // namespace velkora::infra::db
