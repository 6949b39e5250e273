// A Heartbeat's answer does not wait for its write: with the database file locked by another
// process the station is still answered, each station has at most one write under way, and once
// the writes settle the stored time is the newest Heartbeat's. A failed write is logged; a stop
// stores the write still pending before the database closes.
#include "support/server_fixture.hpp"

#include "application/events/event_bus.hpp"
#include "shared/time/rfc3339.hpp"
#include "support/ws_client.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <future>
#include <optional>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

namespace velkora::server::test {
namespace {

using velkora::testing::WsClient;
using velkora::testing::WsClientOptions;
using velkora::testing::WsFrame;
using Json = nlohmann::json;

constexpr auto kStation = "HB-CP";
// Far beyond what a write takes on a loaded machine; a heartbeat is answered well within it.
constexpr auto kSettle = 20s;
constexpr auto kAnswer = 3s;  // less than the writer's wait for a locked file (5 s)

struct Version {
    std::string subprotocol;
    std::string boot;       // the payload of an accepted BootNotification
    std::string log_line;   // the handler's per-heartbeat line
};

const Version kVersions[] = {
    {"ocpp1.6", R"({"chargePointVendor":"V","chargePointModel":"M"})", "Heartbeat"},
    {"ocpp2.0.1", R"({"reason":"PowerUp","chargingStation":{"vendorName":"V","model":"M"}})", "V201 Heartbeat"},
};

void PrintTo(const Version& version, std::ostream* out) { *out << version.subprotocol; }

// Another process's connection to the server's file, with its own busy wait.
SQLite::Database open_file(const std::string& path) {
    SQLite::Database db(path, SQLite::OPEN_READWRITE);
    db.exec("PRAGMA busy_timeout = 5000");
    return db;
}

class HeartbeatWrites : public ServerFixture, public ::testing::WithParamInterface<Version> {
protected:
    void SetUp() override {
        handle_.emplace(start());
        WsClientOptions options;
        options.port = handle_->ws_port();
        options.path = std::string("/ocpp/") + kStation;
        options.subprotocols = {GetParam().subprotocol};
        auto connected = WsClient::connect(options);
        ASSERT_TRUE(connected.has_value()) << connected.error();
        station_.emplace(std::move(*connected));
        auto boot = Json::parse(station_->call(R"([2,"boot","BootNotification",)" + GetParam().boot + "]").data);
        ASSERT_EQ(boot[2]["status"], "Accepted") << boot.dump();
        // The boot's own write is answered first: the heartbeat times below are the only later ones.
        ASSERT_TRUE(stored_heartbeat());
    }

    void TearDown() override {
        if (station_) station_->close();
        if (handle_) stop(std::move(*handle_));
    }

    // One Heartbeat: its answer is a CALLRESULT with the server's time, within kAnswer.
    void heartbeat(int n) {
        const auto id = "hb-" + std::to_string(n);
        auto answer = station_->call(R"([2,")" + id + R"(","Heartbeat",{}])", kAnswer);
        ASSERT_EQ(answer.kind, WsFrame::Kind::text) << "heartbeat " << n << " not answered: " << answer.data;
        auto frame = Json::parse(answer.data);
        ASSERT_EQ(frame[0], 3) << answer.data;
        ASSERT_EQ(frame[1], id) << answer.data;
        ASSERT_TRUE(shared::parse_rfc3339(frame[2]["currentTime"].get<std::string>())) << answer.data;
    }

    std::optional<shared::UtcTime> stored_heartbeat() const {
        auto db = open_file(db_path());
        SQLite::Statement st(db, "SELECT last_heartbeat FROM charge_points WHERE id = ?");
        st.bind(1, kStation);
        if (!st.executeStep() || st.getColumn(0).isNull()) return std::nullopt;
        auto parsed = shared::parse_rfc3339(st.getColumn(0).getString());
        return parsed ? std::optional(*parsed) : std::nullopt;
    }

    // Waits (bounded) until the stored time is `at` or later.
    bool stored_at_least(shared::UtcTime at) const {
        const auto deadline = std::chrono::steady_clock::now() + kSettle;
        for (;;) {
            if (auto stored = stored_heartbeat(); stored && *stored >= at) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
    }

    // Counts every stored heartbeat time in a table of the test's own.
    void count_heartbeat_writes() {
        auto db = open_file(db_path());
        db.exec("CREATE TABLE heartbeat_writes (seq INTEGER PRIMARY KEY, stored TEXT)");
        db.exec("CREATE TRIGGER count_heartbeat_writes AFTER UPDATE OF last_heartbeat ON charge_points "
                "BEGIN INSERT INTO heartbeat_writes (stored) VALUES (NEW.last_heartbeat); END");
    }
    std::vector<shared::UtcTime> heartbeat_writes() const {
        auto db = open_file(db_path());
        SQLite::Statement st(db, "SELECT stored FROM heartbeat_writes ORDER BY seq");
        std::vector<shared::UtcTime> times;
        while (st.executeStep()) times.push_back(*shared::parse_rfc3339(st.getColumn(0).getString()));
        return times;
    }

    std::optional<ServerHandle> handle_;
    std::optional<WsClient> station_;
};

TEST_P(HeartbeatWrites, BurstIsAnsweredWhileTheFileIsLockedAndTheNewestTimeIsStored) {
    constexpr int kBurst = 20;
    count_heartbeat_writes();
    auto events = handle_->event_bus()->subscribe();
    log::Capture capture;

    auto locker = open_file(db_path());
    locker.exec("BEGIN IMMEDIATE");  // the server's writer now waits for the file
    for (int n = 0; n < kBurst - 1; ++n) heartbeat(n);
    const auto before_last = shared::utc_now();
    heartbeat(kBurst - 1);
    locker.exec("ROLLBACK");

    ASSERT_TRUE(stored_at_least(before_last)) << "the newest heartbeat's time was not stored";
    // The first write waited for the lock; every heartbeat after it was stored by one more write.
    const auto writes = heartbeat_writes();
    EXPECT_EQ(writes.size(), 2u);
    EXPECT_TRUE(std::ranges::is_sorted(writes));
    EXPECT_LE(*stored_heartbeat(), shared::utc_now());

    // Each heartbeat still has its log line and its live event.
    std::size_t lines = 0;
    for (const auto& r : capture.records())
        if (r.message == GetParam().log_line && r.line() == GetParam().log_line + " charge_point_id=" + kStation)
            ++lines;
    EXPECT_EQ(lines, std::size_t{kBurst});
    std::size_t published = 0;
    while (auto received = events.try_receive()) {
        const auto* message = std::get_if<app::EventPtr>(&*received);
        ASSERT_NE(message, nullptr);
        if (const auto* beat = std::get_if<app::HeartbeatEvent>(&(*message)->event)) {
            EXPECT_EQ(beat->charge_point_id, kStation);
            ++published;
        }
    }
    EXPECT_EQ(published, std::size_t{kBurst});
    EXPECT_FALSE(capture.contains(log::Level::error, "Failed to store heartbeat"));
}

TEST_P(HeartbeatWrites, FailedWriteIsLoggedAndTheNextHeartbeatIsStoredAgain) {
    {
        auto db = open_file(db_path());
        db.exec("CREATE TRIGGER refuse_heartbeats BEFORE UPDATE OF last_heartbeat ON charge_points "
                "BEGIN SELECT RAISE(ABORT, 'heartbeat refused'); END");
    }
    const auto before_refused = *stored_heartbeat();
    {
        log::Capture capture;
        heartbeat(1);
        const auto deadline = std::chrono::steady_clock::now() + kSettle;
        while (!capture.contains(log::Level::error, "Failed to store heartbeat") &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        std::vector<log::Record> failures;
        for (const auto& r : capture.records())
            if (r.message == "Failed to store heartbeat") failures.push_back(r);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].level, log::Level::error);
        EXPECT_EQ(failures[0].target, "ocpp");
        ASSERT_EQ(failures[0].fields.size(), 2u);
        EXPECT_EQ(failures[0].fields[0], (std::pair<std::string, std::string>{"charge_point_id", kStation}));
        EXPECT_EQ(failures[0].fields[1].first, "error");
        EXPECT_NE(failures[0].fields[1].second.find("heartbeat refused"), std::string::npos)
            << failures[0].fields[1].second;
    }
    EXPECT_EQ(*stored_heartbeat(), before_refused);

    // The failure ended that write: the station's next heartbeat starts one of its own.
    open_file(db_path()).exec("DROP TRIGGER refuse_heartbeats");
    const auto before_next = shared::utc_now();
    heartbeat(2);
    EXPECT_TRUE(stored_at_least(before_next));
}

TEST_P(HeartbeatWrites, StopStoresTheWriteStillPending) {
    count_heartbeat_writes();
    log::Capture capture;
    std::optional<SQLite::Database> locker(open_file(db_path()));
    locker->exec("BEGIN IMMEDIATE");
    heartbeat(0);
    // The first write takes its time when it starts, after the answer: the heartbeats below must
    // come after that, or that one write takes them all and none is left pending.
    std::this_thread::sleep_for(500ms);
    for (int n = 1; n < 4; ++n) heartbeat(n);
    const auto before_last = shared::utc_now();
    heartbeat(4);

    // The stop begins while the writes wait for the file. The file is let go only once every
    // connection has ended (and a moment later): a stop that did not wait for the writes would
    // be closing the database by then.
    auto stopped = std::async(std::launch::async, [&] { stop(std::move(*std::exchange(handle_, std::nullopt))); });
    EXPECT_NE(station_->read(kSettle).kind, WsFrame::Kind::text);
    station_.reset();
    const auto deadline = std::chrono::steady_clock::now() + kSettle;
    while (!capture.contains("WebSocket server shutdown complete") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(300ms);
    locker->exec("ROLLBACK");
    locker.reset();
    stopped.get();

    EXPECT_TRUE(capture.contains("👋 Velkora CSMS shutdown complete"));
    EXPECT_FALSE(capture.contains("still running"));
    EXPECT_FALSE(capture.contains(log::Level::error, "Failed to store heartbeat"));
    const auto stored = stored_heartbeat();
    ASSERT_TRUE(stored);
    EXPECT_GE(*stored, before_last) << shared::format_rfc3339(*stored);
    EXPECT_EQ(heartbeat_writes().size(), 2u);  // the one that waited for the file, and the pending one
}

INSTANTIATE_TEST_SUITE_P(BothVersions, HeartbeatWrites, ::testing::ValuesIn(kVersions),
                         [](const auto& info) { return info.param.subprotocol == "ocpp1.6" ? "V16" : "V201"; });

}  // namespace
}  // namespace velkora::server::test
