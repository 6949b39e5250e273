// HTTP/2 work is done within its budget: many streams of a large list on one connection are
// answered in turn, the list made while it is sent; many connections of one address run only as
// many handlers as the address's bound allows; memory and CPU stay bounded and /health keeps
// answering. The server runs in this process, so /proc/self is the server's.
#include "support/server_fixture.hpp"

#include "support/h2_client.hpp"
#include "support/http_client.hpp"
#include "support/process_stats.hpp"

#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

namespace velkora::server::test {
namespace {

using Json = nlohmann::json;
using velkora::test::H2Client;
using velkora::test::H2Request;
using velkora::test::HttpClient;
using velkora::test::cpu_time;
using velkora::test::resident_bytes;
using Clock = std::chrono::steady_clock;

// The largest resident size seen while it lives, sampled every 20 ms.
class PeakResident {
public:
    PeakResident() : thread_([this] {
        while (!stop_) {
            peak_ = std::max(peak_.load(), resident_bytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }) {}
    ~PeakResident() { stop(); }
    std::size_t stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return peak_;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> peak_{0};
    std::thread thread_;
};

// /health over HTTP/1.1 every 200 ms on its own thread; counts the probes not answered 200.
class HealthProbes {
public:
    explicit HealthProbes(std::uint16_t port) : thread_([this, port] {
        while (!stop_) {
            try {
                HttpClient client(port);
                auto answer = client.get("/health");
                (answer.status == 200u ? answered_ : failed_)++;
            } catch (const std::exception&) {
                ++failed_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }) {}
    ~HealthProbes() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int answered() const { return answered_; }
    int failed() const { return failed_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::atomic<int> failed_{0};
    std::thread thread_;
};

constexpr std::uint32_t kRefusedStream = 7;

class H2WorkBoundsTest : public ServerFixture {
protected:
    void SetUp() override {
        auto config = make_config();
        config.rate_limit.api_requests_per_minute = 100'000;
        config.network_limits.api_h2_handlers_per_ip = handlers_per_ip();
        handle_ = start(config);
        // 10 000 finished sessions: the whole list is an answer of about 2 MB.
        query([](SQLite::Database& db) {
            db.exec("INSERT INTO charge_points (id, vendor, model, registered_at) "
                    "VALUES ('CP-1', 'V', 'M', '2025-01-01T00:00:00+00:00')");
            db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
                    "INSERT INTO transactions (charge_point_id, connector_id, id_tag, meter_start, meter_stop, "
                    "started_at, stopped_at, status, energy_consumed, total_cost, currency) "
                    "SELECT 'CP-1', 1, 'TAG-' || i, 0, 1000, '2025-01-01T00:00:00+00:00', "
                    "'2025-01-01T01:00:00+00:00', 'Completed', 1000, 5000, 'UZS' FROM n");
        });
        HttpClient client(handle_->api_port());
        const auto& admin = handle_->config().admin;
        auto login = client.post_json("/api/v1/auth/login",
                                      Json{{"username", admin.username}, {"password", admin.password}}.dump());
        ASSERT_EQ(login.status, 200u) << login.body;
        list_ = {"GET", "/api/v1/transactions?limit=100000", "", {{"authorization", "Bearer " + Json::parse(login.body)["data"]["token"].get<std::string>()}}};
    }
    void TearDown() override {
        if (handle_) stop(std::move(*handle_));
    }

    // What one answer of the list costs, alone on a fresh connection.
    std::chrono::duration<double> one_answer_cost() {
        H2Client h2(handle_->api_port(), 60s);
        h2.request(list_.method, list_.target, "", list_.headers);  // warm caches and pools
        const auto before = cpu_time();
        auto answer = h2.request(list_.method, list_.target, "", list_.headers);
        EXPECT_EQ(answer.status, 200u);
        EXPECT_GT(answer.body.size(), 1'500'000u);
        return cpu_time() - before;
    }

    // The default: many more than the answer budget lets one connection run.
    virtual std::uint32_t handlers_per_ip() const { return 32; }

    std::optional<ServerHandle> handle_;
    H2Request list_;
};

class H2AddressBoundTest : public H2WorkBoundsTest {
protected:
    std::uint32_t handlers_per_ip() const override { return 4; }
};

// Every stream is either answered in full or refused (REFUSED_STREAM, never worked on).
void expect_answered_or_refused(const std::vector<velkora::test::H2Response>& answers, int& answered) {
    for (const auto& a : answers) {
        if (a.reset_code == kRefusedStream) continue;
        EXPECT_EQ(a.status, 200u);
        EXPECT_TRUE(a.complete);
        ++answered;
    }
}

// A client that reads its answers gets every stream of a large list answered in full, in turn
// within the connection's answer budget (the lists are made while they are sent, and each one's
// rows count against the budget until its last byte): the bytes of the HTTP/1.1 answer, its
// length declared, while /health keeps answering.
TEST_F(H2WorkBoundsTest, EveryStreamOfALargeListIsAnsweredInTurn) {
    HttpClient h1(handle_->api_port());
    const auto expected = h1.get(list_.target, list_.headers);
    ASSERT_EQ(expected.status, 200u);
    ASSERT_GT(expected.body.size(), 1'500'000u);
    const auto parsed = nlohmann::ordered_json::parse(expected.body);
    EXPECT_EQ(parsed["items"].size(), 10000u);
    EXPECT_EQ(parsed["total"], 10000);
    EXPECT_EQ(parsed.dump(), expected.body);  // compact, in the members' order
    EXPECT_EQ(expected.header("content-length"), std::to_string(expected.body.size()));

    HealthProbes health(handle_->api_port());
    H2Client h2(handle_->api_port(), 120s);
    const auto answers = h2.exchange(std::vector<H2Request>(40, list_));
    health.stop();
    for (const auto& a : answers) {
        EXPECT_EQ(a.reset_code, 0u);
        EXPECT_TRUE(a.complete);
        EXPECT_EQ(a.status, 200u);
        EXPECT_TRUE(a.body == expected.body) << a.body.size() << " bytes";
        EXPECT_EQ(velkora::test::comparable_headers(a, {"x-request-id", "x-ratelimit-remaining"}),
                  velkora::test::comparable_headers(expected, {"x-request-id", "x-ratelimit-remaining"}));
    }
    EXPECT_GE(health.answered(), 1);
    EXPECT_EQ(health.failed(), 0);
}

TEST_F(H2AddressBoundTest, ManyConnectionsOfOneAddressWhileHealthIsProbed) {
    const auto one = one_answer_cost();
    HealthProbes health(handle_->api_port());
    const auto cpu_before = cpu_time();
    PeakResident peak;
    const auto rss_before = resident_bytes();
    std::vector<std::unique_ptr<H2Client>> clients;
    std::vector<std::vector<std::int32_t>> streams;
    for (int i = 0; i < 32; ++i) {
        clients.push_back(std::make_unique<H2Client>(handle_->api_port(), 60s));
        streams.push_back(clients.back()->submit(std::vector<H2Request>(4, list_)));
    }
    int answered = 0;
    for (std::size_t i = 0; i < clients.size(); ++i) expect_answered_or_refused(clients[i]->wait_for(streams[i]), answered);
    const auto used = cpu_time() - cpu_before;
    const auto grown = static_cast<double>(peak.stop()) - static_cast<double>(rss_before);
    std::this_thread::sleep_for(500ms);
    health.stop();
    EXPECT_GE(answered, 1);
    EXPECT_LT(used.count(), 40 * one.count() + 1.0) << "one answer: " << one.count() << " s, answered " << answered;
    EXPECT_LT(grown, 200e6) << "answered " << answered;
    EXPECT_GE(health.answered(), 2);
    EXPECT_EQ(health.failed(), 0);
}

}  // namespace
}  // namespace velkora::server::test
