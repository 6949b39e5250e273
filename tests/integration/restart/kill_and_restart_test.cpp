// The real server process on a SQLite file, stopped under load by SIGKILL or SIGTERM and started
// again on the same file. A few OCPP 1.6 stations run sessions back to back. Whatever the moment
// of the stop: every session whose StopTransaction was answered is stored, stopped and billed
// once, a stop the station sends again after the restart is answered and billed once, and the
// file passes SQLite's integrity check.
#include "config/app_config.hpp"
#include "support/free_port.hpp"
#include "support/http_client.hpp"
#include "support/ws_client.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velkora::restart {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

bool port_open(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool open = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return open;
}

// One server process on a config and database in `dir`; the same dir gives the same file.
class ServerProcess {
public:
    // Writes the config, forks, and execs the server in the child. The parent returns once both
    // ports accept a connection, so a caller can connect straight after construction. It throws
    // when the child exits early or the ports stay closed for 20 s.
    ServerProcess(const fs::path& dir, std::uint16_t api_port, std::uint16_t ws_port) : ws_port_(ws_port) {
        const auto config = dir / "config.toml";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the config before the child can read it. A second start in the same directory rewrites
        // the config but names the same ocpp.db.
        std::ofstream(config) << fmt::format(
            "[server]\napi_host = \"127.0.0.1\"\napi_port = {}\nws_host = \"127.0.0.1\"\nws_port = {}\n\n"
            "[database.sqlite]\npath = \"{}\"\n",
            api_port, ws_port, (dir / "ocpp.db").string());
        fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write);
        const auto log = (dir / "server.log").string();
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            // Append mode keeps the log of the first run when a second server starts in the same
            // directory. The child leaves through _exit, so it runs none of the exit handlers and
            // flushes none of the stdio buffers it copied from the test process.
            if (freopen(log.c_str(), "a", stdout) == nullptr || freopen(log.c_str(), "a", stderr) == nullptr) _exit(126);
            const std::string path = config.string();
            // execl returns only when it fails, so status 127 means the binary could not be run.
            // The argument list is variadic, hence the cast that makes its end marker a real null
            // pointer.
            execl(VELKORA_SERVER_BIN, VELKORA_SERVER_BIN, "--config", path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!port_open(ws_port_) || !port_open(api_port)) {
            // WNOHANG makes waitpid return 0 while the child still runs, so the loop keeps
            // polling. A child that died at start is noticed within about 20 ms instead of at the
            // end of the 20 s.
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                throw std::runtime_error("server exited at start");
            }
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("server did not open its ports");
            std::this_thread::sleep_for(20ms);
        }
    }
    ~ServerProcess() {
        // A test that already called stop has left pid_ at -1, and the guard matters then: kill
        // with pid -1 addresses every process the user may signal. On an early return from a test
        // this ends the server that is still running.
        if (pid_ > 0) stop(SIGKILL);
    }

    // Sends the signal and waits for the exit; the exit status (-1 for a death by signal).
    int stop(int signal) {
        // Blocks without a time limit until the child is reaped, so the server no longer has the
        // database open when the caller goes on to read it. Call it once per object, because pid_
        // is -1 afterwards.
        kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    std::uint16_t ws_port_;
    pid_t pid_ = -1;
};

// What the stations saw, for checking the file afterwards.
struct Ledger {
    // Guards the two containers while the station threads record their stops. The fixture reads
    // them without the lock, which holds because it does so after joining those threads.
    std::mutex mutex;
    std::set<int> answered_stops;
    // A stop gets here after its StartTransaction was answered, since without that answer the
    // station knows no id. The meter value is kept so that the resend carries the same final
    // reading.
    std::map<std::string, std::vector<std::pair<int, int>>> unanswered_stops;  // station -> (id, meter)
    // Counts the stops answered under load. Stops answered on the resend join answered_stops but
    // leave this number alone, so it can show that the load phase did real work.
    std::atomic<int> sessions{0};

    void answered(int id) {
        std::lock_guard lock(mutex);
        answered_stops.insert(id);
    }
    void unanswered(const std::string& station, int id, int meter) {
        std::lock_guard lock(mutex);
        unanswered_stops[station].emplace_back(id, meter);
    }
};

// One fixed time for starts, readings and stops, so a resent stop has the same payload as the
// first one and no result depends on the clock.
std::string now_text() { return "2025-03-01T10:00:00Z"; }

// One station's connection; empty once the server is gone.
class Station {
public:
    // A failed connect does not throw; it leaves client_ empty, and the caller has to ask
    // connected(). The id becomes part of the path, for example /ocpp/CP-A.
    Station(std::string id, std::uint16_t port) : id_(std::move(id)) {
        testing::WsClientOptions options;
        options.port = port;
        options.path = "/ocpp/" + id_;
        options.subprotocols = {"ocpp1.6"};
        auto connected = testing::WsClient::connect(options);
        if (connected) client_.emplace(std::move(*connected));
    }
    bool connected() const { return client_.has_value(); }

    // The CALLRESULT payload, or none when the connection broke first.
    std::optional<json> call(const std::string& action, const json& payload) {
        if (!client_) return std::nullopt;
        // Ids count up from "1" on each new Station and are compared as strings with the id in the
        // answer. The first frame sent is thus [2,"1","BootNotification",{...}].
        const auto message_id = std::to_string(++next_id_);
        const auto frame = client_->call(json::array({2, message_id, action, payload}).dump(), 10s);
        // Anything but a text frame counts as a broken connection. That is expected when the
        // server is killed, so it raises no test failure, and dropping the client makes
        // connected() false, which ends run_sessions.
        if (frame.kind != testing::WsFrame::Kind::text) {
            client_.reset();
            return std::nullopt;
        }
        // Parsing without exceptions turns malformed text into a discarded value, which is not an
        // array and so lands in the failure branch. An OCPP error reply starts with 4 instead of 3
        // and is reported there too, unlike a lost connection.
        auto answer = json::parse(frame.data, nullptr, false);
        if (!answer.is_array() || answer.size() != 3 || answer[0] != 3 || answer[1] != message_id) {
            ADD_FAILURE() << id_ << " " << action << ": unexpected answer " << frame.data;
            client_.reset();
            return std::nullopt;
        }
        return answer[2];
    }

    // True when both calls were answered; the contents of the answers are not looked at. The
    // second call is skipped when the first got none.
    bool boot() {
        return call("BootNotification", {{"chargePointVendor", "Velo"}, {"chargePointModel", "K1"}}) &&
               call("StatusNotification", {{"connectorId", 1}, {"errorCode", "NoError"}, {"status", "Available"}});
    }

    // The next CALL the server sends, answered with `answer`; its action, or none.
    std::optional<std::string> answer_next_call(const json& answer) {
        if (!client_) return std::nullopt;
        const auto frame = client_->read(10s);
        auto call = json::parse(frame.data, nullptr, false);
        // A CALL has four elements: 2, id, action and payload. The reply must repeat the id from
        // call[1], as the server matches answers to its calls by it.
        if (frame.kind != testing::WsFrame::Kind::text || !call.is_array() || call.size() != 4 || call[0] != 2)
            return std::nullopt;
        if (!client_->send_text(json::array({3, call[1], answer}).dump())) return std::nullopt;
        return call[2].get<std::string>();
    }

    std::optional<json> stop(int transaction_id, int meter) {
        return call("StopTransaction", {{"transactionId", transaction_id}, {"meterStop", meter}, {"timestamp", now_text()}});
    }

    // Sessions back to back until the connection breaks.
    void run_sessions(Ledger& ledger) {
        // Meter values follow from the session number. Session 0 starts at 0, reads 200, 400 and
        // 600 and stops at 700; session 1 starts at 1000. Each finished session therefore uses 700
        // Wh.
        for (int session = 0; connected(); ++session) {
            const int meter_start = session * 1000;
            auto started = call("StartTransaction", {{"connectorId", 1},
                                                     {"idTag", "TAG-" + id_},
                                                     {"meterStart", meter_start},
                                                     {"timestamp", now_text()}});
            // Without an answer the station never learned a transaction id, so it has nothing to
            // stop later and the ledger gets no entry.
            if (!started) return;
            const int transaction_id = (*started)["transactionId"];
            if (transaction_id <= 0) {
                ADD_FAILURE() << id_ << ": start refused " << started->dump();
                return;
            }
            // If the connection breaks during the readings, the session stays open and goes
            // unrecorded: no stop was sent, so there is none to repeat.
            for (int reading = 1; reading <= 3; ++reading) {
                json sample = {{"timestamp", now_text()},
                               {"sampledValue", json::array({{{"value", std::to_string(meter_start + reading * 200)}}})}};
                if (!call("MeterValues", {{"connectorId", 1},
                                          {"transactionId", transaction_id},
                                          {"meterValue", json::array({sample})}}))
                    return;
            }
            const int meter_stop = meter_start + 700;
            // The ledger entry depends on what the station saw, not on what the server stored. A
            // server killed after saving the stop but before answering leaves it under unanswered,
            // and the resend then tests that the same stop is not billed twice.
            if (stop(transaction_id, meter_stop)) {
                ledger.answered(transaction_id);
                ++ledger.sessions;
            } else {
                ledger.unanswered(id_, transaction_id, meter_stop);
                return;
            }
        }
    }

private:
    std::string id_;
    std::optional<testing::WsClient> client_;
    int next_id_ = 0;
};

// The parameter is the number of milliseconds of load before the stop. load_then_stop fills the
// ledger, restart_and_resend completes it, and the final check compares it with the file while no
// server runs.
class KillAndRestart : public ::testing::TestWithParam<int> {
protected:
    KillAndRestart() {
        // mkdtemp overwrites the six X characters in place, so it needs the writable buffer of a
        // string, and afterwards pattern holds the real name.
        std::string pattern = (fs::temp_directory_path() / "velkora-restart-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
    }
    ~KillAndRestart() override {
        std::error_code ec;
        // After a failure the directory stays, with the config, server.log and database to look
        // into. The error_code overload keeps a failed removal from throwing out of the
        // destructor.
        if (!HasFailure()) fs::remove_all(dir_, ec);
    }

    // Stations run sessions until the server is stopped with `signal` after `run_for`.
    int load_then_stop(int signal, std::chrono::milliseconds run_for) {
        ServerProcess server(dir_, api_port_, ws_port_);
        std::vector<std::thread> threads;
        for (const auto& id : stations_) {
            threads.emplace_back([this, id] {
                Station station(id, ws_port_);
                if (!station.connected() || !station.boot()) {
                    ADD_FAILURE() << id << " could not boot";
                    return;
                }
                station.run_sessions(ledger_);
            });
        }
        // The time starts once the threads are launched, so it includes connecting and booting. A
        // run_for that is too short would leave no finished session to check.
        std::this_thread::sleep_for(run_for);
        // The server must be stopped before the joins: the stations loop until their connection
        // breaks, so joining first would wait forever.
        const int status = server.stop(signal);
        for (auto& t : threads) t.join();
        return status;
    }

    // After a restart each station sends the stops it got no answer to again, as OCPP asks.
    void restart_and_resend() {
        std::size_t unanswered = 0;
        for (const auto& [station, stops] : ledger_.unanswered_stops) unanswered += stops.size();
        // Both numbers go into the test report, where they show how much load a run had and how
        // many stops the signal caught midway.
        RecordProperty("sessions_answered", ledger_.sessions.load());
        RecordProperty("stops_unanswered", static_cast<int>(unanswered));
        ServerProcess server(dir_, api_port_, ws_port_);
        for (const auto& id : stations_) {
            Station station(id, ws_port_);
            ASSERT_TRUE(station.connected() && station.boot()) << id;
            // Indexing a station that has no unanswered stops adds an empty list, so the loop does
            // nothing for it. Entries are not removed once answered.
            for (const auto& [transaction_id, meter] : ledger_.unanswered_stops[id]) {
                auto answer = station.stop(transaction_id, meter);
                ASSERT_TRUE(answer) << id;
                EXPECT_EQ((*answer)["idTagInfo"]["status"], "Accepted");
                // From here the resent stop falls under the same promise as the others, so the
                // check of the file covers it too.
                ledger_.answered(transaction_id);
            }
        }
        EXPECT_EQ(server.stop(SIGTERM), 0);
    }

    void expect_every_answered_stop_billed_once() {
        SQLite::Database db((dir_ / "ocpp.db").string(), SQLite::OPEN_READONLY);
        EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
        for (const int id : ledger_.answered_stops) {
            // The third column is 1 when a cost is stored. A cost of 0 counts as billed; only NULL
            // does not.
            SQLite::Statement row(db, "SELECT status, billing_status, total_cost IS NOT NULL FROM transactions WHERE id = ?");
            row.bind(1, id);
            ASSERT_TRUE(row.executeStep()) << "transaction " << id << " not stored";
            EXPECT_EQ(row.getColumn(0).getString(), "Completed") << id;
            EXPECT_EQ(row.getColumn(1).getString(), "Calculated") << id;
            EXPECT_EQ(row.getColumn(2).getInt(), 1) << id;
        }
        // A stopped session is never left unbilled, and each connector counted each bill once.
        EXPECT_EQ(db.execAndGet("SELECT count(*) FROM transactions WHERE status = 'Completed' AND total_cost IS NULL")
                      .getInt(),
                  0);
        // Compares the counters kept on the connector with sums worked out again from its
        // transactions. With five billed sessions of 700 Wh both sides give 5 and 3500; a bill
        // counted twice would leave 6 and 4200 on the connector. The subqueries match by station
        // alone, which fits because each station uses just connector 1.
        SQLite::Statement counted(db,
                                  "SELECT c.charge_point_id, c.total_transaction_count, c.total_energy_wh, "
                                  "(SELECT count(*) FROM transactions t WHERE t.charge_point_id = c.charge_point_id "
                                  "AND t.total_cost IS NOT NULL), "
                                  "(SELECT coalesce(sum(t.energy_consumed), 0) FROM transactions t "
                                  "WHERE t.charge_point_id = c.charge_point_id AND t.total_cost IS NOT NULL) "
                                  "FROM connectors c");
        int connectors = 0;
        while (counted.executeStep()) {
            ++connectors;
            const auto station = counted.getColumn(0).getString();
            EXPECT_EQ(counted.getColumn(1).getInt(), counted.getColumn(3).getInt()) << station;
            EXPECT_EQ(counted.getColumn(2).getInt64(), counted.getColumn(4).getInt64()) << station;
        }
        // Guards against a loop that passed because it saw no rows: the four stations must have
        // left four connector rows.
        EXPECT_EQ(connectors, static_cast<int>(stations_.size()));
    }

    fs::path dir_;
    // The ports are picked once per fixture, so the restarted server listens where the first one
    // did.
    std::uint16_t api_port_ = velkora::test::unused_loopback_port();
    std::uint16_t ws_port_ = velkora::test::unused_loopback_port();
    std::vector<std::string> stations_{"CP-A", "CP-B", "CP-C", "CP-D"};
    Ledger ledger_;
};

TEST_P(KillAndRestart, SigkillUnderLoadLosesNoAnsweredStopAndBillsEachOnce) {
    load_then_stop(SIGKILL, std::chrono::milliseconds(GetParam()));
    // Without one finished session the later checks would pass with nothing to look at.
    EXPECT_GT(ledger_.sessions.load(), 0);
    restart_and_resend();
    expect_every_answered_stop_billed_once();
}

TEST_P(KillAndRestart, SigtermUnderLoadStopsCleanlyAfterTheWorkInFlight) {
    // Status 0 means that the server exited by itself; a death by signal would give -1.
    EXPECT_EQ(load_then_stop(SIGTERM, std::chrono::milliseconds(GetParam())), 0);
    EXPECT_GT(ledger_.sessions.load(), 0);
    // The file is checked before the resend, to show that the shutdown alone left it complete, and
    // again after it, to show that the repeated stops changed no bill or counter wrongly.
    expect_every_answered_stop_billed_once();
    restart_and_resend();
    expect_every_answered_stop_billed_once();
}

// What a database of the file holds for one SQL value, as text.
std::string file_scalar(const fs::path& file, const std::string& sql) {
    // Opens its own read-only connection for each query and reads the first column of the first
    // row. A missing row and a NULL value give different texts, so a failed comparison tells them
    // apart.
    SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
    SQLite::Statement st(db, sql);
    if (!st.executeStep()) return "<no row>";
    return st.getColumn(0).isNull() ? "NULL" : st.getColumn(0).getString();
}

void file_exec(const fs::path& file, const std::string& sql) {
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
    // One caller writes while the server is running. The timeout waits up to 5 s for the server's
    // write lock instead of failing at once with a busy error.
    db.setBusyTimeout(5000);
    db.exec(sql);
}

// Reuses the directory, ports and cleanup for tests that run once under a suite name of their own.
// They have no parameter, so they must not call GetParam.
class StopsAcrossRestart : public KillAndRestart {};

// A remote stop closes the session early; the server is killed before the station's own stop
// arrives with the final reading, which after the restart raises the session once.
TEST_F(StopsAcrossRestart, AKillBetweenTheRemoteStopAndTheFinalReadingLosesNothing) {
    const auto file = dir_ / "ocpp.db";
    int id = 0;
    {
        ServerProcess server(dir_, api_port_, ws_port_);
        Station station("CP-R", ws_port_);
        ASSERT_TRUE(station.connected() && station.boot());
        // Has to come after the boot, which reports connector 1: an UPDATE that matches no row
        // succeeds silently and would leave the price unset.
        file_exec(file, "UPDATE connectors SET price_per_kwh = 250 WHERE charge_point_id = 'CP-R'");
        auto started =
            station.call("StartTransaction",
                         {{"connectorId", 1}, {"idTag", "TAG-R"}, {"meterStart", 1000}, {"timestamp", now_text()}});
        ASSERT_TRUE(started);
        id = (*started)["transactionId"];
        json sample = {{"timestamp", now_text()}, {"sampledValue", json::array({{{"value", "48100"}}})}};
        ASSERT_TRUE(station.call("MeterValues",
                                 {{"connectorId", 1}, {"transactionId", id}, {"meterValue", json::array({sample})}}));

        test::HttpClient http(api_port_);
        const auto login = http.post_json(
            "/api/v1/auth/login", json{{"username", "admin"}, {"password", config::default_admin_password()}}.dump());
        ASSERT_EQ(login.status, 200u) << login.body;
        const auto token = json::parse(login.body)["data"]["token"].get<std::string>();
        std::optional<test::HttpResponse> remote_stop;
        // The HTTP request needs a thread of its own. It waits for the station's reply to the
        // remote stop, and this thread is the one that sends that reply.
        std::thread operator_call([&] {
            remote_stop = http.post_json("/api/v1/charge-points/CP-R/remote-stop", json{{"transaction_id", id}}.dump(),
                                         {{"authorization", "Bearer " + token}});
        });
        EXPECT_EQ(station.answer_next_call({{"status", "Accepted"}}), "RemoteStopTransaction");
        // The join comes before remote_stop is read, as the other thread writes it without a lock.
        operator_call.join();
        ASSERT_TRUE(remote_stop);
        EXPECT_EQ(remote_stop->status, 200u) << remote_stop->body;
        server.stop(SIGKILL);
    }
    // The remote stop bills up to the last reading: 48100 - 1000 = 47100 Wh, and 47.1 kWh at 250
    // cost 11775.
    EXPECT_EQ(file_scalar(file, "SELECT status || ' ' || meter_stop || ' ' || total_cost FROM transactions"),
              "Completed 48100 11775");

    ServerProcess server(dir_, api_port_, ws_port_);
    Station station("CP-R", ws_port_);
    ASSERT_TRUE(station.connected() && station.boot());
    // The second round sends the same final reading again and must be accepted without raising the
    // session further.
    for (int repeat = 0; repeat < 2; ++repeat) {
        auto answer = station.stop(id, 48400);
        ASSERT_TRUE(answer);
        EXPECT_EQ((*answer)["idTagInfo"]["status"], "Accepted");
    }
    EXPECT_EQ(server.stop(SIGTERM), 0);
    // The final reading replaces the earlier bill: 48400 - 1000 = 47400 Wh, and 47.4 kWh at 250
    // cost 11850.
    EXPECT_EQ(file_scalar(file,
                          "SELECT meter_stop || ' ' || energy_consumed || ' ' || total_cost || ' ' || "
                          "billing_status FROM transactions"),
              "48400 47400 11850 Calculated");
    // The connector grew by the difference, 300 Wh and 75, and not by a second full bill. Its
    // count stays 1 although the session was stopped remotely and then twice by the station.
    EXPECT_EQ(file_scalar(file,
                          "SELECT total_energy_wh || ' ' || total_amount || ' ' || total_transaction_count "
                          "FROM connectors WHERE charge_point_id = 'CP-R'"),
              "47400 11850 1");
}

// Sessions that an earlier version stopped but could not bill (their connector was never
// stored; a reading below the start stored as negative energy) are billed at the next start.
TEST_F(StopsAcrossRestart, TheStartUpPassBillsWhatEarlierVersionsLeftPending) {
    const auto file = dir_ / "ocpp.db";
    {
        // This first run is there to create the database and its tables, so that the rows below
        // can be inserted while no server is running.
        ServerProcess server(dir_, api_port_, ws_port_);
        EXPECT_EQ(server.stop(SIGTERM), 0);
    }
    // Three stopped sessions without a cost: a normal one, one whose meter ran from 5000 down to
    // 1000, and one on connector 200. No connector rows are added.
    file_exec(file,
              "INSERT INTO charge_points (id, vendor, model, status, registered_at, updated_at) VALUES "
              "('CP-OLD', 'Velo', 'K1', 'Offline', '2025-03-01T09:00:00Z', '2025-03-01T09:00:00Z');"
              "INSERT INTO transactions (charge_point_id, connector_id, id_tag, meter_start, meter_stop, started_at, "
              "stopped_at, stop_reason, energy_consumed, status, billing_status) VALUES "
              "('CP-OLD', 5, 'T', 1000, 3500, '2025-03-01T10:00:00Z', '2025-03-01T11:00:00Z', 'Local', 2500, "
              "'Completed', 'Pending'),"
              "('CP-OLD', 5, 'T', 5000, 1000, '2025-03-01T12:00:00Z', '2025-03-01T13:00:00Z', 'Local', -4000, "
              "'Completed', 'Pending'),"
              "('CP-OLD', 200, 'T', 0, 700, '2025-03-01T12:00:00Z', '2025-03-01T13:00:00Z', 'Local', 700, "
              "'Completed', 'Pending')");
    {
        // No station connects in this run, so whatever changes in the rows comes from the server's
        // own start and stop.
        ServerProcess server(dir_, api_port_, ws_port_);
        EXPECT_EQ(server.stop(SIGTERM), 0);
    }
    // The negative energy of -4000 becomes 0 and the other two values stay. With no price set the
    // costs are 0, which still counts as billed. The inner query sorts by id so that the joined
    // text has a known order.
    EXPECT_EQ(file_scalar(file,
                          "SELECT group_concat(energy_consumed || ':' || billing_status || ':' || total_cost, ' ') "
                          "FROM (SELECT * FROM transactions ORDER BY id)"),
              "2500:Calculated:0 0:Calculated:0 700:Calculated:0");
    // The missing connector rows now exist. Connector 5 holds two sessions, 2500 + 0 = 2500 Wh,
    // and connector 200 holds one of 700 Wh.
    EXPECT_EQ(file_scalar(file,
                          "SELECT group_concat(connector_id || ':' || total_energy_wh || ':' || "
                          "total_transaction_count, ' ') FROM (SELECT * FROM connectors ORDER BY connector_id)"),
              "5:2500:2 200:700:1");
}

// Stops at a few moments of the load, so they land in different phases of the sessions.
INSTANTIATE_TEST_SUITE_P(Moments, KillAndRestart, ::testing::Values(700, 1300));

}  // namespace
}  // namespace velkora::restart
