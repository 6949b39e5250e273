/*
 * Sets up and tears down the database that the repository tests run on, and gives them raw SQL
 * access to it. The constructor opens a file in the temporary directory and migrates it before a
 * test body runs. All helper statements go through run_sync on that same connection object.
 */
#include "repo_fixture.hpp"

#include "infrastructure/database/migrator/migrator.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include <stdexcept>

namespace velkora::infra::db::testing {

UtcTime at(std::chrono::nanoseconds offset) {
    return UtcTime{std::chrono::sys_days{std::chrono::year{2025} / 3 / 1}.time_since_epoch() + 10h + 15min + 30s +
                   offset};
}

DbConnection quiet_open(const std::string& path) {
    log::set_filter("warn");
    return open_db(path, test_settings(8, 1));
}

RepoTest::RepoTest() : db_(quiet_open(dir_.file("velkora.db"))), repos_(db_) {
    if (auto up = Migrator::up_sync(db_); !up) throw std::runtime_error(up.error().message());
}

// The runtime stops first so that no coroutine is still using the database when it closes.
RepoTest::~RepoTest() {
    runtime_.stop();
    db_.close();
}

void RepoTest::exec(const std::string& sql) {
    auto done = db_.run_sync([&](SQLite::Database& c) { c.exec(sql); });
    ASSERT_TRUE(done) << done.error().message();
}

// Failures come back as marked text, so a bad query shows up in the failed comparison.
std::string RepoTest::scalar(const std::string& sql) {
    auto v = db_.run_sync([&](SQLite::Database& c) {
        SQLite::Statement st(c, sql);
        if (!st.executeStep()) return std::string("<no row>");
        return st.getColumn(0).isNull() ? std::string("NULL") : st.getColumn(0).getString();
    });
    if (!v) return "<error: " + v.error().message() + ">";
    return *v;
}

void RepoTest::insert_charge_point(const std::string& id) {
    exec("INSERT INTO charge_points (id, vendor, model, status, registered_at) VALUES ('" + id +
         "', 'V', 'M', 'Online', '2025-03-01T10:00:00+00:00')");
}

}  // namespace velkora::infra::db::testing
