// Times the analytics routes end to end over HTTP on a real server whose database holds many
// stored transactions; the transaction list, which pages in memory, for comparison.
//   analytics_bench [transactions=100000] [requests=50]
#include "config/app_config.hpp"
#include "infrastructure/crypto/jwt.hpp"
#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/entities/sql_values.hpp"
#include "server/server_handle.hpp"
#include "shared/async/runtime.hpp"
#include "shared/logging/log.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using namespace std::chrono;
using velkora::shared::UtcTime;

// Stations go in before transactions because each transaction row names one of them by id. The
// transaction count must not be zero, since the spacing of the rows is divided by it. An error
// comes back as a value and is thrown here, which ends the benchmark.
void seed(const velkora::infra::db::DbConnection& db, int transactions) {
    auto done = db.run_in_transaction_sync([&](SQLite::Database& c) {
        constexpr int kStations = 50;
        for (int s = 0; s < kStations; ++s)
            c.exec(fmt::format("INSERT INTO charge_points (id, vendor, model, status, registered_at) "
                               "VALUES ('CP-{:03}', 'Volt', 'Bench', 'Online', '2025-01-01T00:00:00+00:00')",
                               s));
        SQLite::Statement st(c,
                             "INSERT INTO transactions (charge_point_id, connector_id, id_tag, meter_start, "
                             "meter_stop, started_at, stopped_at, status, energy_consumed, total_cost, currency) "
                             "VALUES (?,?,?,?,?,?,?,?,?,?,?)");
        const auto now = velkora::shared::utc_now();
        // Spaces the rows evenly over 400 days: 100000 transactions lie 345.6 s apart. Nanoseconds
        // keep the fraction that whole seconds would lose.
        const auto spread = duration_cast<nanoseconds>(hours(24 * 400)) / transactions;
        for (int i = 0; i < transactions; ++i) {
            // Row 0 stops now and later rows reach back in time; the added 0 to 999 ms gives the
            // stop times varied fractions of a second.
            const UtcTime stopped = now - spread * i + milliseconds(i % 1000);
            const UtcTime started = stopped - minutes(30 + i % 90);
            // Of every 20 rows one is Active, one Failed and 18 Completed. Active rows get a stop
            // time and a cost as well, since all rows are bound alike.
            const char* status = i % 20 == 0 ? "Active" : i % 20 == 1 ? "Failed" : "Completed";
            const std::int32_t energy = 5000 + i % 40000;
            // The values must keep the order of the column list above. Row 7, for example, is
            // CP-007, connector 2, 37 minutes long, meter 0 to 5007, cost 5007 / 4 = 1251, in USD.
            velkora::infra::db::bind_all(st, fmt::format("CP-{:03}", i % kStations), 1 + i % 2, std::string("TAG"),
                                         0, energy, started, stopped, std::string(status), energy, energy / 4,
                                         std::string(i % 7 == 0 ? "USD" : "UZS"));
            st.exec();
            // SQLite refuses new bindings on a statement that has been stepped and not reset.
            st.reset();
        }
    });
    if (!done) throw std::runtime_error(done.error().message());
}

struct Timing {
    double min_ms, p50_ms, p95_ms, max_ms;
    std::size_t bytes;
};

// Sends the requests one after another over a single kept-alive connection, so connecting is not
// part of the times. At least one request is needed, or there would be no sample to take the
// figures from.
Timing time_route(std::uint16_t port, const std::string& target, const std::string& token, int requests) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    // Lives across the loop because a read may take in bytes beyond the current response, and the
    // next read must find them here.
    beast::flat_buffer buffer;
    std::vector<double> ms;
    std::size_t bytes = 0;
    for (int i = 0; i < requests + 2; ++i) {
        http::request<http::empty_body> req(http::verb::get, target, 11);
        req.set(http::field::host, "127.0.0.1");
        req.set(http::field::authorization, "Bearer " + token);
        req.keep_alive(true);
        // The clock covers sending the request, the server's work and reading the whole body, but
        // not building the request.
        const auto start = steady_clock::now();
        http::write(socket, req);
        http::response<http::string_body> res;
        http::read(socket, buffer, res);
        const auto took = duration<double, std::milli>(steady_clock::now() - start).count();
        // An error answer is often quicker than a real one and would flatter the times, so it ends
        // the run.
        if (res.result_int() != 200) throw std::runtime_error(fmt::format("{} answered {}", target, res.result_int()));
        bytes = res.body().size();
        if (i >= 2) ms.push_back(took);  // the first two warm the caches
    }
    std::sort(ms.begin(), ms.end());
    // With 50 samples p50 is the sorted sample at index 25 and p95 the one at 50 * 95 / 100 = 47.
    // The byte count is that of the last body.
    return {ms.front(), ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)], ms.back(), bytes};
}

}  // namespace

int main(int argc, char** argv) {
    const int transactions = argc > 1 ? std::atoi(argv[1]) : 100'000;
    const int requests = argc > 2 ? std::atoi(argv[2]) : 50;
    velkora::log::set_filter("error");

    // The process id in the name keeps runs at the same time on separate databases.
    const auto dir = std::filesystem::temp_directory_path() / fmt::format("velkora-analytics-bench-{}", getpid());
    std::filesystem::create_directories(dir);
    auto config = velkora::config::AppConfig::defaults();
    config.server.api_host = "127.0.0.1";
    // Port 0 lets the system pick a free port; the one it picked is read from the handle later.
    config.server.api_port = 0;
    config.server.ws_host = "127.0.0.1";
    config.server.ws_port = 0;
    config.database.sqlite.path = (dir / "ocpp.db").string();
    // The run sends requests + 2 to each of eight routes, 416 by default, in quick succession; an
    // answer from the rate limiter would not be 200 and would abort it.
    config.rate_limit.api_requests_per_minute = 1'000'000;

    velkora::shared::Runtime runtime;
    auto started =
        asio::co_spawn(runtime.executor(), velkora::server::ServerHandle::start(config, runtime), asio::use_future)
            .get();
    if (!started) {
        fmt::print(stderr, "start failed: {}\n", started.error());
        return 1;
    }
    auto& handle = *started;

    const auto seed_start = steady_clock::now();
    seed(handle.db(), transactions);
    fmt::print("seeded {} transactions in {:.1f} s\n", transactions,
               duration<double>(steady_clock::now() - seed_start).count());

    // Signed with the running server's own JWT settings, so that its routes accept the token.
    const auto token = velkora::infra::crypto::create_token("bench", "bench", "admin", handle.jwt_config()).value();
    for (const auto* target : {"/api/v1/analytics/summary", "/api/v1/analytics/revenue",
                               "/api/v1/analytics/revenue?period=week", "/api/v1/analytics/revenue?period=month",
                               "/api/v1/analytics/energy?period=month", "/api/v1/analytics/peak-hours",
                               "/api/v1/analytics/station-uptime", "/api/v1/transactions?limit=50"}) {
        const auto t = time_route(handle.api_port(), target, token, requests);
        fmt::print("{:<42} min {:7.2f} ms  p50 {:7.2f} ms  p95 {:7.2f} ms  max {:7.2f} ms  ({} bytes)\n", target,
                   t.min_ms, t.p50_ms, t.p95_ms, t.max_ms, t.bytes);
    }

    // Shutdown is a coroutine on the runtime, so the runtime must still be running here and is
    // stopped after it. The database directory goes last, when the server is done with it.
    asio::co_spawn(runtime.executor(), std::move(handle).shutdown(), asio::use_future).get();
    runtime.stop();
    std::filesystem::remove_all(dir);
    return 0;
}
