// OCPP load generator: opens N station connections on a few threads, optionally boots each one,
// then runs a closed loop of one CALL per station (or a paced loop at a total rate) for a while,
// and prints connection rate, round trips per second, latency percentiles and the server's RSS.
//   ocpp_load --port 9000 --stations 1000 [--version ocpp1.6|ocpp2.0.1] [--boot] [--action Heartbeat]
//             [--duration 10] [--threads 4] [--rate 0] [--connect-parallel 256] [--server-pid PID]
//             [--idle 2]
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

struct Options {
    std::uint16_t port = 9000;
    int stations = 1000;
    std::string version = "ocpp1.6";
    bool boot = false;
    std::string action = "Heartbeat";
    double duration = 10;
    unsigned threads = 4;
    double rate = 0;  // total CALLs per second; 0: closed loop as fast as answers come
    int connect_parallel = 256;
    long server_pid = 0;
    double idle = 2;  // seconds to let the server settle before reading its idle RSS
};

long rss_kib(long pid) {
    if (pid <= 0) return -1;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

struct Shared {
    Options o;
    std::atomic<int> connected{0};
    std::atomic<int> failed{0};
    std::atomic<int> next_to_connect{0};
    std::atomic<bool> load_phase{false};
    std::atomic<bool> stop{false};
    std::atomic<long long> round_trips{0};
    std::mutex latency_mutex;
    std::vector<std::uint32_t> latencies_us;
};

struct Station {
    explicit Station(asio::any_io_executor ex) : ws(ex) {}
    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buffer;
};

std::string payload_for(const Options& o, const std::string& action) {
    if (action == "BootNotification") {
        return o.version == "ocpp1.6" ? R"({"chargePointModel":"Bench","chargePointVendor":"Velkora"})"
                                      : R"({"chargingStation":{"model":"Bench","vendorName":"Velkora"},"reason":"PowerUp"})";
    }
    return "{}";
}

asio::awaitable<bool> round_trip(Station& s, const std::string& frame) {
    if (auto [ec, n] = co_await s.ws.async_write(asio::buffer(frame), kTuple); ec) co_return false;
    auto [ec, n] = co_await s.ws.async_read(s.buffer, kTuple);
    s.buffer.consume(s.buffer.size());
    co_return !ec;
}

// Connects stations one after another until all are taken; `connect_parallel` of these run.
asio::awaitable<void> connector(std::shared_ptr<Shared> sh, std::vector<std::unique_ptr<Station>>* stations,
                                asio::io_context& io) {
    const auto& o = sh->o;
    for (;;) {
        const int i = sh->next_to_connect.fetch_add(1);
        if (i >= o.stations) co_return;
        auto station = std::make_unique<Station>(asio::make_strand(io));
        auto& lowest = beast::get_lowest_layer(station->ws);
        lowest.expires_after(std::chrono::seconds(30));
        auto [ec] = co_await lowest.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), o.port), kTuple);
        if (!ec) {
            station->ws.set_option(websocket::stream_base::decorator([&o](websocket::request_type& req) {
                req.set(beast::http::field::sec_websocket_protocol, o.version);
            }));
            auto [hec] = co_await station->ws.async_handshake("127.0.0.1", "/ocpp/BENCH" + std::to_string(i), kTuple);
            ec = hec;
        }
        if (ec) {
            sh->failed.fetch_add(1);
            continue;
        }
        lowest.expires_never();
        station->ws.text(true);
        if (o.boot) {
            const std::string frame =
                "[2,\"b" + std::to_string(i) + "\",\"BootNotification\"," + payload_for(o, "BootNotification") + "]";
            if (!co_await round_trip(*station, frame)) {
                sh->failed.fetch_add(1);
                continue;
            }
        }
        (*stations)[i] = std::move(station);
        sh->connected.fetch_add(1);
    }
}

// One station's loop: send, wait for the answer, record the latency; paced when a rate is set.
asio::awaitable<void> run_station(std::shared_ptr<Shared> sh, Station* s, int index) {
    const auto& o = sh->o;
    const std::string payload = payload_for(o, o.action);
    std::vector<std::uint32_t> local;
    local.reserve(4096);
    asio::steady_timer pace(co_await asio::this_coro::executor);
    const auto interval = o.rate > 0 ? std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(o.stations / o.rate))
                                     : Clock::duration::zero();
    // Spread the paced stations over one interval.
    auto next = Clock::now() + (o.rate > 0 ? interval * index / o.stations : Clock::duration::zero());
    long long seq = 0;
    std::string frame;
    while (!sh->stop.load(std::memory_order_relaxed)) {
        if (o.rate > 0) {
            pace.expires_at(next);
            co_await pace.async_wait(kTuple);
            next += interval;
            if (sh->stop.load(std::memory_order_relaxed)) break;
        }
        frame = "[2,\"" + std::to_string(index) + "-" + std::to_string(++seq) + "\",\"" + o.action + "\"," + payload + "]";
        const auto start = Clock::now();
        if (!co_await round_trip(*s, frame)) break;
        local.push_back(static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count()));
        sh->round_trips.fetch_add(1, std::memory_order_relaxed);
    }
    std::lock_guard lock(sh->latency_mutex);
    sh->latencies_us.insert(sh->latencies_us.end(), local.begin(), local.end());
}

double percentile(const std::vector<std::uint32_t>& sorted, double p) {
    if (sorted.empty()) return 0;
    auto idx = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1));
    return sorted[idx] / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
    auto sh = std::make_shared<Shared>();
    auto& o = sh->o;
    for (int i = 1; i < argc; ++i) {
        auto arg = std::string_view(argv[i]);
        auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (arg == "--port") o.port = static_cast<std::uint16_t>(std::stoi(value()));
        else if (arg == "--stations") o.stations = std::stoi(value());
        else if (arg == "--version") o.version = value();
        else if (arg == "--boot") o.boot = true;
        else if (arg == "--action") o.action = value();
        else if (arg == "--duration") o.duration = std::stod(value());
        else if (arg == "--threads") o.threads = static_cast<unsigned>(std::stoi(value()));
        else if (arg == "--rate") o.rate = std::stod(value());
        else if (arg == "--connect-parallel") o.connect_parallel = std::stoi(value());
        else if (arg == "--server-pid") o.server_pid = std::stol(value());
        else if (arg == "--idle") o.idle = std::stod(value());
    }

    const long rss_before = rss_kib(o.server_pid);
    asio::io_context io;
    std::vector<std::unique_ptr<Station>> stations(static_cast<std::size_t>(o.stations));

    // Phase 1: connect (and boot) every station.
    const auto t0 = Clock::now();
    for (int i = 0; i < std::min(o.connect_parallel, o.stations); ++i)
        asio::co_spawn(io, connector(sh, &stations, io), asio::detached);
    std::vector<std::thread> pool;
    auto run_pool = [&] {
        pool.clear();
        for (unsigned t = 1; t < o.threads; ++t) pool.emplace_back([&] { io.run(); });
        io.run();
        for (auto& t : pool) t.join();
        io.restart();
    };
    run_pool();
    const double connect_s = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("stations: %d connected, %d failed (%s%s)\n", sh->connected.load(), sh->failed.load(), o.version.c_str(),
                o.boot ? ", booted" : "");
    std::printf("connections established/s: %.0f (%.2f s)\n", sh->connected.load() / connect_s, connect_s);

    std::this_thread::sleep_for(std::chrono::duration<double>(o.idle));
    const long rss_idle = rss_kib(o.server_pid);
    if (rss_before > 0 && rss_idle > 0 && sh->connected.load() > 0) {
        std::printf("server RSS: %ld KiB before, %ld KiB with %d idle stations: %.1f KiB per idle station\n",
                    rss_before, rss_idle, sh->connected.load(),
                    static_cast<double>(rss_idle - rss_before) / sh->connected.load());
    }

    // Phase 2: the loop of CALLs for the duration.
    for (int i = 0; i < o.stations; ++i)
        if (stations[static_cast<std::size_t>(i)])
            asio::co_spawn(stations[static_cast<std::size_t>(i)]->ws.get_executor(),
                           run_station(sh, stations[static_cast<std::size_t>(i)].get(), i), asio::detached);
    asio::steady_timer stop_timer(io, std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.duration)));
    const auto t1 = Clock::now();
    stop_timer.async_wait([&](auto) { sh->stop = true; });
    run_pool();
    const double load_s = std::chrono::duration<double>(Clock::now() - t1).count();

    auto& lat = sh->latencies_us;
    std::sort(lat.begin(), lat.end());
    std::printf("round trips/s: %.0f (%lld in %.2f s, %s%s)\n", sh->round_trips.load() / load_s, sh->round_trips.load(),
                load_s, o.action.c_str(), o.rate > 0 ? (", paced at " + std::to_string(static_cast<long>(o.rate)) + "/s").c_str() : ", closed loop");
    std::printf("latency ms: p50 %.3f  p99 %.3f  max %.3f\n", percentile(lat, 0.50), percentile(lat, 0.99),
                lat.empty() ? 0.0 : lat.back() / 1000.0);
    if (o.server_pid > 0) std::printf("server RSS after load: %ld KiB\n", rss_kib(o.server_pid));

    // Close the stations without waiting for the server's answers.
    for (auto& s : stations)
        if (s) {
            boost::system::error_code ignored;
            beast::get_lowest_layer(s->ws).socket().close(ignored);
        }
    return 0;
}
