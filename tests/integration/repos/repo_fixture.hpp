#pragma once
// A migrated database in a temp dir, the repositories over it, and a runtime to await them on.
#include "integration/database/db_test_support.hpp"
#include "infrastructure/database/sql/db_store.hpp"
#include "shared/async/runtime.hpp"
#include "shared/time/rfc3339.hpp"
#include "shared/logging/log.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace velkora::infra::db::testing {

using namespace std::chrono_literals;
using shared::DomainError;
using shared::UtcTime;

// 2025-03-01T10:15:30+00:00 plus an offset.
UtcTime at(std::chrono::nanoseconds offset = {});

// Log lines stay visible to log::Capture; the console only shows warnings.
DbConnection quiet_open(const std::string& path);

class RepoTest : public ::testing::Test {
protected:
    RepoTest();
    ~RepoTest() override;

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

    // The value of an outcome that must succeed (a default value after reporting the failure).
    template <class T>
    T ok(shared::Result<T> outcome) {
        if (!outcome) {
            ADD_FAILURE() << outcome.error().display();
            return T{};
        }
        return std::move(*outcome);
    }

    // One storage operation, awaited.
    template <domain::storage::Operation Op, class... Inputs>
    shared::Result<domain::storage::ResultOf<Op>> run(Inputs&&... inputs) {
        return await(repos_.run<Op>(std::forward<Inputs>(inputs)...));
    }

    // Direct SQL for arranging rows and looking at what was stored.
    void exec(const std::string& sql);
    // The first column of the first row as text ("NULL" for NULL).
    std::string scalar(const std::string& sql);
    std::int64_t count(const std::string& sql) { return std::stoll(scalar(sql)); }

    void insert_charge_point(const std::string& id);

    TempDir dir_;
    DbConnection db_;
    DbStore repos_;
    shared::Runtime runtime_{4};
};

}  // namespace velkora::infra::db::testing
