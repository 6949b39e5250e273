#pragma once
// A migrated database in a temp dir, the repositories over it, and a runtime to await them on.
#include "integration/database/db_test_support.hpp"
#include "infrastructure/database/migrator/migrator.hpp"
#include "infrastructure/database/repositories/db_repository_provider.hpp"
#include "shared/async/runtime.hpp"
#include "shared/logging/log.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <string>

namespace velkora::infra::db::testing {

using namespace std::chrono_literals;
using shared::DomainError;
using shared::UtcTime;

// 2025-03-01T10:15:30+00:00 plus an offset.
inline UtcTime at(std::chrono::nanoseconds offset = {}) {
    return UtcTime{std::chrono::sys_days{std::chrono::year{2025} / 3 / 1}.time_since_epoch() + 10h + 15min + 30s +
                   offset};
}

// Log lines stay visible to log::Capture; the console only shows warnings.
inline DbConnection quiet_open(const std::string& path) {
    log::set_filter("warn");
    return open_db(path, test_settings(8, 1));
}

class RepoTest : public ::testing::Test {
protected:
    RepoTest() : db_(quiet_open(dir_.file("velkora.db"))), repos_(db_) {
        if (auto up = Migrator::up_sync(db_); !up) throw std::runtime_error(up.error().message());
    }
    ~RepoTest() override {
        runtime_.stop();
        db_.close();
    }

    template <class T>
    T await(shared::asio::awaitable<T> work) {
        return shared::asio::co_spawn(runtime_.executor(), std::move(work), shared::asio::use_future).get();
    }

    // The value of a repository call that must succeed (a default value after reporting the failure).
    template <class T>
    T ok(shared::asio::awaitable<shared::Result<T>> work) {
        auto outcome = await(std::move(work));
        if (!outcome) {
            ADD_FAILURE() << outcome.error().display();
            return T{};
        }
        return std::move(*outcome);
    }

    // Direct SQL for arranging rows and looking at what was stored.
    void exec(const std::string& sql) {
        auto done = db_.run_sync([&](SQLite::Database& c) { c.exec(sql); });
        ASSERT_TRUE(done) << done.error().message();
    }
    // The first column of the first row as text ("NULL" for NULL).
    std::string scalar(const std::string& sql) {
        auto v = db_.run_sync([&](SQLite::Database& c) {
            SQLite::Statement st(c, sql);
            if (!st.executeStep()) return std::string("<no row>");
            return st.getColumn(0).isNull() ? std::string("NULL") : st.getColumn(0).getString();
        });
        if (!v) return "<error: " + v.error().message() + ">";
        return *v;
    }
    std::int64_t count(const std::string& sql) { return std::stoll(scalar(sql)); }

    void insert_charge_point(const std::string& id) {
        exec("INSERT INTO charge_points (id, vendor, model, status, registered_at) VALUES ('" + id +
             "', 'V', 'M', 'Online', '2025-03-01T10:00:00+00:00')");
    }

    TempDir dir_;
    DbConnection db_;
    DbRepositoryProvider repos_;
    shared::Runtime runtime_{4};
};

}  // namespace velkora::infra::db::testing
