// OCPP load generator: opens N station connections on a few threads, optionally boots each one,
// then runs a closed loop per station (or a paced loop at a total rate) for a while, and prints
// connection rate, round trips (and sessions) per second, latency percentiles and the server's RSS.
//   ocpp_load --port 9000 --stations 1000 [--version ocpp1.6|ocpp2.0.1] [--boot]
//             [--action Heartbeat|StatusNotification|Session|Idle] [--meter-values 3]
//             [--duration 10] [--threads 4] [--rate 0] [--connect-parallel 256] [--server-pid PID]
//             [--idle 2] [--id-prefix BENCH] [--sources 1] [--stops-file PATH] [--metrics-port PORT]
//             [--writer-thread db-writer]
// --boot: each station sends BootNotification, then StatusNotification of connector 1, as a
// station does after booting (billing needs the connector known).
// Session runs one charging session after another per station (1.6: StartTransaction, MeterValues,
// StopTransaction; 2.0.1: TransactionEvent Started, Updated, Ended); --stops-file lists every
// session whose stop was answered ("station<TAB>transaction" lines) for checking the database.
// Idle only connects (and boots) the stations and keeps answering the server's pings.
// --sources spreads the connections over 127.0.0.1 .. 127.0.0.N (ports, per-address limits).
// With --server-pid the load phase also prints the CPU share of the server and of its thread named
// --writer-thread; with --metrics-port the database writer's jobs per commit and commits per second
// from the server's /metrics.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Makes asynchronous calls return their error code in a tuple instead of throwing, so a dropped
// connection is an ordinary result to test.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// Filled by main from the arguments before any coroutine or thread starts and read without a lock
// after that.
struct Options {
    std::uint16_t port = 9000;
    int stations = 1000;
    std::string version = "ocpp1.6";
    bool boot = false;
    std::string action = "Heartbeat";
    int meter_values = 3;
    double duration = 10;
    unsigned threads = 4;
    double rate = 0;  // total CALLs per second; 0: closed loop as fast as answers come
    int connect_parallel = 256;
    long server_pid = 0;
    double idle = 2;  // seconds to let the server settle before reading its idle RSS
    std::string id_prefix = "BENCH";
    int sources = 1;
    std::string stops_file;
    std::uint16_t metrics_port = 0;
    std::string writer_thread = "db-writer";

    // Any other version text takes the 2.0.1 messages, and is offered to the server as it stands.
    bool v16() const { return version == "ocpp1.6"; }
    bool session() const { return action == "Session"; }
    bool idle_only() const { return action == "Idle"; }
};

// Gives the resident memory in KiB, or -1 without a process id or when the status cannot be read.
// Callers test for a positive value before computing differences.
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
        // Drops the rest of the line, so the next word read is again a key.
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

// CPU clock ticks (user + system) from a /proc stat file; -1 when it cannot be read.
long long cpu_ticks(const std::string& stat_path) {
    std::ifstream in(stat_path);
    std::string line;
    if (!std::getline(in, line)) return -1;
    // The name in parentheses may hold spaces: fields are counted after its closing one.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return -1;
    // Skips the parenthesis and the space after it, so the first word read is field 3. In "42 (db
    // writer) S 1", that is the S.
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    // Fields are numbered from 1 as in the proc documentation: 14 is user time and 15 system time,
    // and the second completes the sum.
    for (int k = 3; rest >> field; ++k) {
        if (k == 14) utime = std::stoll(field);
        if (k == 15) {
            stime = std::stoll(field);
            return utime + stime;
        }
    }
    return -1;
}

// The stat file of the server's thread of that name; empty when there is none.
std::string thread_stat(long pid, const std::string& name) {
    std::error_code ec;
    // The error code form yields an empty loop instead of an exception when the process is gone.
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string found;
        // The kernel keeps at most 15 characters of a thread name, so a longer name finds nothing.
        // The first thread that matches is taken.
        if (std::getline(comm, found) && found == name) return (task.path() / "stat").string();
    }
    return {};
}

// A field stays at -1 when the server did not report it, which tells a missing counter from a real
// zero; printing leaves such values out.
struct WriterCounts {
    double jobs = -1;
    double commits = -1;
    double syncs = -1;  // of the WAL, each completing the commits made before it
    double checkpoints = -1;  // WAL checkpoints of every mode
};

// The writer's counters from the server's /metrics; -1 when unknown.
WriterCounts writer_counts(std::uint16_t port) {
    WriterCounts out;
    if (port == 0) return out;
    // Uses blocking calls on an io_context of its own, so it works while no thread runs the main
    // one. Any failure is swallowed and leaves the values read so far, -1 for the others: the load
    // figures do not depend on the metrics.
    try {
        asio::io_context io;
        tcp::socket socket(io);
        socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        const std::string request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        asio::write(socket, asio::buffer(request));
        asio::streambuf body;
        boost::system::error_code ec;
        // The request asks the server to close the connection, so the read goes on to the end of
        // the stream. That end is itself reported as an error, which is why the code is not
        // tested.
        asio::read(socket, body, ec);
        std::istream in(&body);
        std::string line;
        // Takes a line when a space follows the name directly. "db_writer_jobs_total 42" gives 42,
        // while a longer name with the same beginning, or one with labels, is passed over.
        auto value = [&](std::string_view name, double& into) {
            if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == ' ')
                into = std::stod(line.substr(name.size() + 1));
        };
        constexpr std::string_view kCheckpoints = "db_wal_checkpoints_total{";
        while (std::getline(in, line)) {
            value("db_writer_jobs_total", out.jobs);
            value("db_writer_commits_total", out.commits);
            value("db_wal_syncs_total", out.syncs);
            // This counter comes as several labelled lines, which are summed. The maximum turns
            // the initial -1 into 0 first: lines of 3 and 4 give 3, then 7.
            if (line.starts_with(kCheckpoints)) {
                if (const auto space = line.rfind(' '); space != std::string::npos)
                    out.checkpoints = std::max(out.checkpoints, 0.0) + std::stod(line.substr(space + 1));
            }
        }
    } catch (const std::exception&) {
    }
    return out;
}

// What the server spent during the load phase.
struct ServerUse {
    long long process_ticks = -1;
    long long writer_ticks = -1;
    WriterCounts counts;
};

// Called just before and just after the load. The values count up from the start of the server, so
// they mean something as differences. Without a process id the metrics are not fetched either.
ServerUse server_use(const Options& o, const std::string& writer_stat) {
    ServerUse u;
    if (o.server_pid <= 0) return u;
    u.process_ticks = cpu_ticks("/proc/" + std::to_string(o.server_pid) + "/stat");
    if (!writer_stat.empty()) u.writer_ticks = cpu_ticks(writer_stat);
    u.counts = writer_counts(o.metrics_port);
    return u;
}

void print_server_use(const ServerUse& a, const ServerUse& b, double seconds) {
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    // Ticks become seconds of CPU time, then a share of the elapsed time: 150 ticks at 100 per
    // second over 10 s are 15%. A process busy on several cores can pass 100%.
    auto share = [&](long long from, long long to) { return 100.0 * static_cast<double>(to - from) / tick / seconds; };
    if (a.process_ticks >= 0 && b.process_ticks >= 0) {
        std::printf("server CPU: %.0f%% of a core", share(a.process_ticks, b.process_ticks));
        if (a.writer_ticks >= 0 && b.writer_ticks >= 0)
            std::printf(", writer thread %.0f%%", share(a.writer_ticks, b.writer_ticks));
        std::printf("\n");
    }
    // Both snapshots must hold the commit counter, or the difference would be made with a -1.
    if (a.counts.commits >= 0 && b.counts.commits >= 0) {
        const double commits = b.counts.commits - a.counts.commits;
        const double jobs = b.counts.jobs - a.counts.jobs;
        // Jobs per commit prints as 0 when nothing was committed during the load, which avoids
        // dividing by zero.
        std::printf("writer: %.0f commits/s, %.1f jobs per commit, %.0f jobs/s", commits / seconds,
                    commits > 0 ? jobs / commits : 0.0, jobs / seconds);
        if (a.counts.syncs >= 0 && b.counts.syncs >= 0)
            std::printf(", %.0f syncs/s", (b.counts.syncs - a.counts.syncs) / seconds);
        // One snapshot with the counter is enough, because the other counts as 0: unknown before
        // and 2 after prints 2.
        if (a.counts.checkpoints >= 0 || b.counts.checkpoints >= 0)
            std::printf(", %.0f checkpoints", std::max(b.counts.checkpoints, 0.0) - std::max(a.counts.checkpoints, 0.0));
        std::printf("\n");
    }
}

// A session whose stop was answered. It holds the station's index; the full id is built when the
// list is written.
struct Stop {
    int station;
    std::string transaction;
};

// State common to all coroutines on all pool threads. The counters are atomic and change during a
// phase; the vectors and the first error are guarded by results_mutex. Main reads them between
// phases, after the pool threads have been joined.
struct Shared {
    Options o;
    std::atomic<int> connected{0};
    std::atomic<int> failed{0};
    // The next station number to hand out; connectors draw from it until it reaches the number of
    // stations.
    std::atomic<int> next_to_connect{0};
    // Set by the timer in main. Stations look at it between CALLs, so one under way is still
    // answered and measured.
    std::atomic<bool> stop{false};
    std::atomic<long long> round_trips{0};
    std::atomic<long long> sessions{0};
    std::atomic<long long> call_errors{0};  // CALLERRORs and refused sessions
    std::atomic<int> broken{0};             // stations whose connection ended during the load
    std::mutex results_mutex;
    std::vector<std::uint32_t> latencies_us;
    std::vector<Stop> stops;
    std::string first_error;
};

// A connection with its read buffer and last answer, both reused from one message to the next.
// There is one of each, so a station can have one CALL under way at a time.
struct Station {
    explicit Station(asio::any_io_executor ex) : ws(ex) {}
    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buffer;
    std::string reply;
};

std::string now_text() {
    // Message timestamps need the wall clock, while latencies are taken from the steady clock,
    // which does not jump when the system time is set.
    const auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}Z", now);
}

std::string station_id(const Options& o, int index) { return o.id_prefix + std::to_string(index); }

std::string boot_payload(const Options& o) {
    return o.v16() ? R"({"chargePointModel":"Bench","chargePointVendor":"Velkora"})"
                   : R"({"chargingStation":{"model":"Bench","vendorName":"Velkora"},"reason":"PowerUp"})";
}

std::string status_payload(const Options& o) {
    // The two versions name the same facts differently, and 2.0.1 also needs a timestamp. In the
    // format string a doubled brace stands for a single one in the output.
    return o.v16() ? R"({"connectorId":1,"errorCode":"NoError","status":"Available"})"
                   : fmt::format(R"({{"timestamp":"{}","connectorStatus":"Available","evseId":1,"connectorId":1}})",
                                 now_text());
}

// A meter reading as a JSON array for 1.6, where the value is a string; the 2.0.1 form below sends
// it as a number.
std::string energy_wh(int wh) {
    return fmt::format(R"([{{"timestamp":"{}","sampledValue":[{{"value":"{}","measurand":"Energy.Active.Import.Register","unit":"Wh"}}]}}])",
                       now_text(), wh);
}

// Names no unit, because 2.0.1 takes Wh as the default for energy.
std::string energy_wh_201(int wh) {
    return fmt::format(R"([{{"timestamp":"{}","sampledValue":[{{"value":{},"measurand":"Energy.Active.Import.Register"}}]}}])",
                       now_text(), wh);
}

// Sends one CALL and waits for its answer (left in s.reply). False when the connection ended.
asio::awaitable<bool> round_trip(Station& s, const std::string& frame) {
    // The frame is held by reference while the coroutine is suspended, so the caller must keep the
    // string alive until the answer is in.
    if (auto [ec, n] = co_await s.ws.async_write(asio::buffer(frame), kTuple); ec) co_return false;
    // The next message is taken as the answer without comparing ids, so a second CALL must not be
    // sent before this one is answered.
    auto [ec, n] = co_await s.ws.async_read(s.buffer, kTuple);
    if (ec) co_return false;
    s.reply.assign(static_cast<const char*>(s.buffer.data().data()), s.buffer.size());
    // Without this the next message would be appended to this one in the buffer.
    s.buffer.consume(s.buffer.size());
    co_return true;
}

// Looks at the first characters instead of parsing, which keeps the cost per answer small. It
// expects the array to begin without spaces.
bool is_call_result(std::string_view reply) { return reply.starts_with("[3,"); }

// The payload of a CALLRESULT; nullopt for anything else.
std::optional<nlohmann::json> result_payload(std::string_view reply) {
    // The last argument turns exceptions off: text that is not JSON gives a discarded value,
    // tested on the next line.
    auto j = nlohmann::json::parse(reply, nullptr, false);
    // A CALLRESULT is [3, id, payload]. A CALLERROR begins with 4 and has more elements, so it
    // gives nullopt.
    if (j.is_discarded() || !j.is_array() || j.size() != 3 || j[0] != 3) return std::nullopt;
    return std::move(j[2]);
}

// Keeps the first message and drops later ones. Connectors call it from several threads, hence the
// lock.
void note_error(Shared& sh, std::string what) {
    std::lock_guard lock(sh.results_mutex);
    if (sh.first_error.empty()) sh.first_error = std::move(what);
}

asio::ip::address source_address(const Options& o, int index) {
    const int n = std::clamp(o.sources, 1, 250);
    return asio::ip::make_address_v4(0x7F000001u + static_cast<unsigned>(index % n));
}

// Connects stations one after another until all are taken; `connect_parallel` of these run.
asio::awaitable<void> connector(std::shared_ptr<Shared> sh, std::vector<std::unique_ptr<Station>>* stations,
                                asio::io_context& io) {
    const auto& o = sh->o;
    for (;;) {
        // The atomic step gives each number to one connector, whatever thread it runs on. A number
        // past the last station ends this connector.
        const int i = sh->next_to_connect.fetch_add(1);
        if (i >= o.stations) co_return;
        // Each station has its own strand, so that its later handlers do not run at the same time
        // on two pool threads.
        auto station = std::make_unique<Station>(asio::make_strand(io));
        auto& lowest = beast::get_lowest_layer(station->ws);
        // One limit for connecting and the WebSocket handshake together, so a server that does not
        // answer cannot hold a connector for good.
        lowest.expires_after(std::chrono::seconds(30));
        boost::system::error_code ec;
        // Binding needs an open socket, so it is opened by hand here; otherwise connecting opens
        // it. Port 0 leaves the local port to the system.
        if (o.sources > 1) {
            auto& socket = lowest.socket();
            socket.open(tcp::v4(), ec);
            if (!ec) socket.bind(tcp::endpoint(source_address(o, i), 0), ec);
        }
        if (!ec) {
            auto [cec] = co_await lowest.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), o.port), kTuple);
            ec = cec;
        }
        if (!ec) {
            // Offers the OCPP version as the WebSocket subprotocol, which is how a station tells
            // the server which one it speaks.
            station->ws.set_option(websocket::stream_base::decorator([&o](websocket::request_type& req) {
                req.set(beast::http::field::sec_websocket_protocol, o.version);
            }));
            auto [hec] = co_await station->ws.async_handshake("127.0.0.1", "/ocpp/" + station_id(o, i), kTuple);
            ec = hec;
        }
        // The station object is dropped and its slot stays empty; this connector goes on with the
        // next number.
        if (ec) {
            sh->failed.fetch_add(1);
            continue;
        }
        // From here a station may be silent for long, when idle or paced, and the limit set above
        // would cut it off.
        lowest.expires_never();
        station->ws.text(true);
        if (o.boot) {
            const std::string frame =
                "[2,\"b" + std::to_string(i) + "\",\"BootNotification\"," + boot_payload(o) + "]";
            const bool answered = co_await round_trip(*station, frame);
            // A lost connection and a refusal both fail the station, but a refusal also leaves its
            // text as the first error. Leaving the loop body destroys the station and closes its
            // socket.
            if (!answered || !is_call_result(station->reply)) {
                if (answered) note_error(*sh, "BootNotification answered " + station->reply);
                sh->failed.fetch_add(1);
                continue;
            }
        }
        if (o.boot) {
            // As a station does after booting: its connector's status, which makes the connector known.
            const std::string frame = "[2,\"s" + std::to_string(i) + "\",\"StatusNotification\"," + status_payload(o) + "]";
            const bool answered = co_await round_trip(*station, frame);
            if (!answered || !is_call_result(station->reply)) {
                if (answered) note_error(*sh, "StatusNotification answered " + station->reply);
                sh->failed.fetch_add(1);
                continue;
            }
        }
        (*stations)[i] = std::move(station);
        // Counted after the station is in its slot. Each slot is written by the connector that
        // drew its number, so the vector needs no lock.
        sh->connected.fetch_add(1);
    }
}

// What one station measures; merged into Shared when it ends.
struct Tally {
    std::vector<std::uint32_t> latencies_us;
    std::vector<Stop> stops;
    long long errors = 0;
    std::string first_error;
};

// Drives one station through the load phase on that station's strand, which is why its members
// need no lock. The station belongs to the vector in main and must outlive the loop.
class StationLoop {
public:
    StationLoop(std::shared_ptr<Shared> sh, Station* s, int index) : sh_(std::move(sh)), s_(*s), index_(index) {
        // Room for the first 4096 samples, so that growing the vector does not disturb the early
        // measurements.
        tally_.latencies_us.reserve(4096);
    }

    asio::awaitable<void> run() {
        const auto& o = sh_->o;
        // The timer needs the coroutine's executor, which is known here and not yet in the
        // constructor.
        pace_.emplace(co_await asio::this_coro::executor);
        // The rate is for all stations together: 1000 stations at 200 CALLs per second means one
        // CALL every 5 s from each.
        interval_ = o.rate > 0 ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.stations / o.rate))
                               : Clock::duration::zero();
        // Spread the paced stations over one interval, and over the steps of a session: each
        // station begins a whole number of intervals late, so that at any time every step has
        // its share of stations, as in a network. (In step, every start would fall in the same
        // interval, then every stop: bursts no network makes.)
        const int steps = o.session() ? o.meter_values + 2 : 1;
        // With 1000 stations, a rate of 200 and 3 meter values there are 5 steps of 5 s each.
        // Station 7 starts 7 * 5 / 1000 = 0.035 s plus 7 % 5 = 2 intervals late, at 10.035 s.
        next_ = Clock::now() + (o.rate > 0 ? interval_ * index_ / o.stations + interval_ * (index_ % steps)
                                           : Clock::duration::zero());
        bool ok = true;
        // Relaxed order is enough, since the flag hands over no other data.
        while (ok && !sh_->stop.load(std::memory_order_relaxed)) {
            if (o.session()) {
                if (o.v16())
                    ok = co_await session_v16();
                else
                    ok = co_await session_v201();
            } else {
                // Actions other than StatusNotification are sent with an empty payload, which is
                // what Heartbeat takes.
                std::string payload = o.action == "StatusNotification" ? status_payload(o) : std::string("{}");
                auto answered = co_await call(o.action, std::move(payload));
                // A refused CALL still has an answer, so the loop goes on; nullopt ends it.
                ok = answered.has_value();
            }
        }
        // Ending while waiting for the next paced CALL also gives false, but the connection is
        // fine then and is not counted as broken.
        if (!ok && !paced_out_) sh_->broken.fetch_add(1);
        // The one time the station takes this lock, after its last measurement, to hand over all
        // it gathered.
        std::lock_guard lock(sh_->results_mutex);
        sh_->latencies_us.insert(sh_->latencies_us.end(), tally_.latencies_us.begin(), tally_.latencies_us.end());
        for (auto& stop : tally_.stops) sh_->stops.push_back(std::move(stop));
        if (sh_->first_error.empty()) sh_->first_error = tally_.first_error;
        sh_->call_errors.fetch_add(tally_.errors);
    }

private:
    // One CALL: the answer's text, or nullopt when the connection ended (or the run is over while pacing).
        // Arguments are named values at every call site: g++ 12 mishandles temporaries across co_await.
    asio::awaitable<std::optional<std::string_view>> call(std::string_view action, std::string payload) {
        const auto& o = sh_->o;
        if (o.rate > 0) {
            pace_->expires_at(next_);
            co_await pace_->async_wait(kTuple);
            // The next time is reckoned from the schedule and not from now. A station held up by a
            // slow answer sends its overdue CALLs at once, which keeps the total rate if the
            // server can catch up.
            next_ += interval_;
            // The run may have ended during the wait, so the flag is looked at again before
            // sending.
            if (sh_->stop.load(std::memory_order_relaxed)) {
                paced_out_ = true;
                co_return std::nullopt;
            }
        }
        // Station 7's third CALL has the id 7-3. The text is kept in a member because it must
        // outlive the suspension inside round_trip.
        frame_ = fmt::format("[2,\"{}-{}\",\"{}\",{}]", index_, ++seq_, action, payload);
        // Started at the real moment of sending, so time spent behind the paced schedule does not
        // show in the latency.
        const auto start = Clock::now();
        if (!co_await round_trip(s_, frame_)) co_return std::nullopt;
        // 32 bits of microseconds hold about 71 minutes and halve the memory for the samples.
        tally_.latencies_us.push_back(static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count()));
        sh_->round_trips.fetch_add(1, std::memory_order_relaxed);
        // A refusal is noted as an error but still counts as a round trip, with its latency.
        if (!is_call_result(s_.reply)) failed(fmt::format("{} answered {}", action, s_.reply));
        // The view points into the station's reply, which the next CALL overwrites; callers must
        // finish with it before then.
        co_return std::string_view(s_.reply);
    }

    void failed(std::string what) {
        ++tally_.errors;
        if (tally_.first_error.empty()) tally_.first_error = std::move(what);
    }

    // True when the connection is still up; a refused step abandons the session only.
    asio::awaitable<bool> session_v16() {
        const std::string tag = "BT" + std::to_string(index_);
        std::string payload = fmt::format(R"({{"connectorId":1,"idTag":"{}","meterStart":0,"timestamp":"{}"}})", tag, now_text());
        auto started = co_await call("StartTransaction", std::move(payload));
        if (!started) co_return false;
        auto answer = result_payload(*started);
        // The JSON pointer lookup gives the empty default when the status is missing, so an answer
        // without idTagInfo counts as not accepted.
        if (!answer || !answer->contains("transactionId") || answer->value(nlohmann::json::json_pointer("/idTagInfo/status"), "") != "Accepted") {
            failed(fmt::format("StartTransaction answered {}", *started));
            co_return true;
        }
        // In 1.6 the server assigns the transaction id, so the readings and the stop cannot be
        // built before this answer.
        const auto tx = (*answer)["transactionId"].get<long long>();
        // The meter rises by 1000 Wh a step: with three readings it goes 1000, 2000, 3000, and the
        // stop reports 4000.
        for (int k = 1; k <= sh_->o.meter_values; ++k) {
            payload = fmt::format(R"({{"connectorId":1,"transactionId":{},"meterValue":{}}})", tx, energy_wh(k * 1000));
            auto mv = co_await call("MeterValues", std::move(payload));
            // A lost connection ends the loop. A refused reading is counted in call and the
            // session continues.
            if (!mv) co_return false;
        }
        payload = fmt::format(R"({{"transactionId":{},"idTag":"{}","meterStop":{},"timestamp":"{}","reason":"Local"}})", tx,
                              tag, (sh_->o.meter_values + 1) * 1000, now_text());
        auto stopped = co_await call("StopTransaction", std::move(payload));
        if (!stopped) co_return false;
        // A session counts, and enters the list for the database check, when its stop got a
        // CALLRESULT.
        if (is_call_result(*stopped)) {
            tally_.stops.push_back({index_, std::to_string(tx)});
            sh_->sessions.fetch_add(1, std::memory_order_relaxed);
        }
        co_return true;
    }

    asio::awaitable<bool> session_v201() {
        // In 2.0.1 the station chooses the id, for example BENCH-7-1. A second run with the same
        // prefix repeats these ids.
        const std::string tx = fmt::format("{}-{}-{}", sh_->o.id_prefix, index_, ++sessions_);
        const std::string tag = "BT" + std::to_string(index_);
        // Numbering starts again at 0 for each transaction: with three readings Started has 0,
        // Updated 1 to 3 and Ended 4.
        int seq = 0;
        // Each use takes the next sequence number, so it must be called once per message and in
        // sending order. The two extra texts are pasted as they are, the first inside
        // transactionInfo and the second at the end, so each must be empty or begin with a comma.
        auto event = [&](std::string_view type, std::string_view trigger, std::string_view info_extra, std::string_view extra,
                         int wh) {
            return fmt::format(
                R"({{"eventType":"{}","timestamp":"{}","triggerReason":"{}","seqNo":{},"transactionInfo":{{"transactionId":"{}"{}}},"evse":{{"id":1,"connectorId":1}},"meterValue":{}{}}})",
                type, now_text(), trigger, seq++, tx, info_extra, energy_wh_201(wh), extra);
        };
        std::string payload = event("Started", "Authorized", R"(,"chargingState":"Charging")",
                                    fmt::format(R"(,"idToken":{{"idToken":"{}","type":"ISO14443"}})", tag), 0);
        auto started = co_await call("TransactionEvent", std::move(payload));
        if (!started) co_return false;
        auto answer = result_payload(*started);
        // As for 1.6, a missing status reads as empty and the session is abandoned with the
        // connection still up.
        if (!answer || answer->value(nlohmann::json::json_pointer("/idTokenInfo/status"), "") != "Accepted") {
            failed(fmt::format("TransactionEvent Started answered {}", *started));
            co_return true;
        }
        for (int k = 1; k <= sh_->o.meter_values; ++k) {
            payload = event("Updated", "MeterValuePeriodic", "", "", k * 1000);
            auto updated = co_await call("TransactionEvent", std::move(payload));
            if (!updated) co_return false;
        }
        payload = event("Ended", "EVDeparted", R"(,"stoppedReason":"Local")", "", (sh_->o.meter_values + 1) * 1000);
        auto ended = co_await call("TransactionEvent", std::move(payload));
        if (!ended) co_return false;
        if (is_call_result(*ended)) {
            tally_.stops.push_back({index_, tx});
            sh_->sessions.fetch_add(1, std::memory_order_relaxed);
        }
        co_return true;
    }

    std::shared_ptr<Shared> sh_;
    Station& s_;
    int index_;
    Tally tally_;
    std::optional<asio::steady_timer> pace_;
    Clock::duration interval_{};
    // When the next paced CALL is due; unused in a closed loop.
    Clock::time_point next_{};
    long long seq_ = 0;
    long long sessions_ = 0;
    bool paced_out_ = false;  // the run ended while waiting for the next paced CALL
    std::string frame_;
};

asio::awaitable<void> run_station(std::shared_ptr<Shared> sh, Station* s, int index) {
    // The loop lives in this coroutine's frame, so it stays valid across every suspension until
    // the station is done.
    StationLoop loop(std::move(sh), s, index);
    co_await loop.run();
}

// An idle station keeps a read pending so the server's pings are answered.
asio::awaitable<void> idle_station(Station* s) {
    for (;;) {
        // Beast answers pings from inside a read, so one must be pending. It fails, and ends the
        // coroutine, when main closes the socket or the server does.
        auto [ec, n] = co_await s->ws.async_read(s->buffer, kTuple);
        if (ec) co_return;
        s->buffer.consume(s->buffer.size());
    }
}

double percentile(const std::vector<std::uint32_t>& sorted, double p) {
    if (sorted.empty()) return 0;
    // Expects ascending order. The index is cut to a whole number: for 1000 samples and p = 0.99,
    // 0.99 * 999 = 989.01 gives 989. Samples are microseconds, the result milliseconds.
    auto idx = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1));
    return sorted[idx] / 1000.0;
}

}  // namespace

// Each phase queues its coroutines first and then lets the pool run until none is left. Between
// phases main is alone, so it reads results and touches stations without locks.
int main(int argc, char** argv) {
    auto sh = std::make_shared<Shared>();
    auto& o = sh->o;
    for (int i = 1; i < argc; ++i) {
        auto arg = std::string_view(argv[i]);
        // Moves i on to the value, so the loop does not take it for an option. After the last
        // argument it gives an empty string.
        auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (arg == "--port") o.port = static_cast<std::uint16_t>(std::stoi(value()));
        else if (arg == "--stations") o.stations = std::stoi(value());
        else if (arg == "--version") o.version = value();
        else if (arg == "--boot") o.boot = true;
        else if (arg == "--action") o.action = value();
        else if (arg == "--meter-values") o.meter_values = std::stoi(value());
        else if (arg == "--duration") o.duration = std::stod(value());
        else if (arg == "--threads") o.threads = static_cast<unsigned>(std::stoi(value()));
        else if (arg == "--rate") o.rate = std::stod(value());
        else if (arg == "--connect-parallel") o.connect_parallel = std::stoi(value());
        else if (arg == "--server-pid") o.server_pid = std::stol(value());
        else if (arg == "--idle") o.idle = std::stod(value());
        else if (arg == "--id-prefix") o.id_prefix = value();
        else if (arg == "--sources") o.sources = std::stoi(value());
        else if (arg == "--stops-file") o.stops_file = value();
        else if (arg == "--metrics-port") o.metrics_port = static_cast<std::uint16_t>(std::stoi(value()));
        else if (arg == "--writer-thread") o.writer_thread = value();
        else {
            std::fprintf(stderr, "ocpp_load: unknown argument %s\n", argv[i]);
            return 2;
        }
    }

    // Taken before the first connection, as the base for the memory each station costs.
    const long rss_before = rss_kib(o.server_pid);
    asio::io_context io;
    // Sized once, with an empty slot for each station, because connectors on several threads fill
    // the slots by index.
    std::vector<std::unique_ptr<Station>> stations(static_cast<std::size_t>(o.stations));

    // Phase 1: connect (and boot) every station.
    const auto t0 = Clock::now();
    // Each connector handles one station at a time, so their number limits the handshakes under
    // way; more than there are stations would find nothing to do.
    for (int i = 0; i < std::min(o.connect_parallel, o.stations); ++i)
        asio::co_spawn(io, connector(sh, &stations, io), asio::detached);
    std::vector<std::thread> pool;
    // Main's own thread is one of the pool, so 4 threads means 3 extra ones. The run ends when no
    // work is left, which is when all coroutines of the phase have ended.
    auto run_pool = [&] {
        pool.clear();
        for (unsigned t = 1; t < o.threads; ++t) pool.emplace_back([&] { io.run(); });
        io.run();
        for (auto& t : pool) t.join();
        // An io_context that ran out of work returns at once from the next run unless it is
        // restarted.
        io.restart();
    };
    run_pool();
    const double connect_s = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("stations: %d connected, %d failed (%s%s)\n", sh->connected.load(), sh->failed.load(), o.version.c_str(),
                o.boot ? ", booted" : "");
    std::printf("connections established/s: %.0f (%.2f s)\n", sh->connected.load() / connect_s, connect_s);
    // With stations missing, the later figures would be for a smaller load than asked for, so the
    // run stops here.
    if (sh->connected.load() < o.stations) {
        if (!sh->first_error.empty()) std::printf("first error: %.300s\n", sh->first_error.c_str());
        return 1;
    }
    std::fflush(stdout);

    auto each_station = [&](auto&& spawn) {
        for (int i = 0; i < o.stations; ++i)
            if (auto& s = stations[static_cast<std::size_t>(i)]) spawn(*s, i);
    };
    // Closes sockets directly and not through their strands, so it must run when no pool thread is
    // active.
    auto close_all = [&] {
        for (auto& s : stations)
            if (s) {
                boost::system::error_code ignored;
                beast::get_lowest_layer(s->ws).socket().close(ignored);
            }
    };

    if (o.idle_only()) {
        // Keep reading while the server settles, so its pings are answered; then read its RSS.
        each_station([&](Station& s, int) { asio::co_spawn(s.ws.get_executor(), idle_station(&s), asio::detached); });
        asio::steady_timer settle(io, std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.idle)));
        long rss_idle = -1;
        // The memory is read while all stations are still connected, and the sockets are closed
        // after that.
        settle.async_wait([&](auto) {
            rss_idle = rss_kib(o.server_pid);
            for (auto& s : stations)
                if (s) asio::post(s->ws.get_executor(), [st = s.get()] {
                    boost::system::error_code ignored;
                    beast::get_lowest_layer(st->ws).socket().close(ignored);
                });
        });
        // Returns once the closed sockets have made the idle reads fail and their coroutines end.
        run_pool();
        // With 50000 KiB before and 90000 KiB with 1000 stations, the cost is 40.0 KiB for each.
        if (rss_before > 0 && rss_idle > 0 && sh->connected.load() > 0) {
            std::printf("server RSS: %ld KiB before, %ld KiB with %d idle stations: %.1f KiB per idle station\n",
                        rss_before, rss_idle, sh->connected.load(),
                        static_cast<double>(rss_idle - rss_before) / sh->connected.load());
        }
        return sh->connected.load() == o.stations ? 0 : 1;
    }

    // No thread runs the io_context during this sleep, so pings from the server wait until the
    // load begins; the idle time should be shorter than the server's patience.
    std::this_thread::sleep_for(std::chrono::duration<double>(o.idle));
    const long rss_idle = rss_kib(o.server_pid);
    if (rss_before > 0 && rss_idle > 0 && sh->connected.load() > 0) {
        std::printf("server RSS: %ld KiB before, %ld KiB with %d idle stations: %.1f KiB per idle station\n",
                    rss_before, rss_idle, sh->connected.load(),
                    static_cast<double>(rss_idle - rss_before) / sh->connected.load());
    }

    // Phase 2: the loop of CALLs for the duration.
    each_station([&](Station& s, int i) { asio::co_spawn(s.ws.get_executor(), run_station(sh, &s, i), asio::detached); });
    asio::steady_timer stop_timer(io, std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.duration)));
    // Looked up once and used for both snapshots, so they are of the same thread.
    const std::string writer_stat = o.server_pid > 0 ? thread_stat(o.server_pid, o.writer_thread) : std::string();
    const ServerUse use_before = server_use(o, writer_stat);
    const auto t1 = Clock::now();
    // Sets the flag and cancels nothing, so the pool runs on until each station has noticed it.
    stop_timer.async_wait([&](auto) { sh->stop = true; });
    run_pool();
    // Measured and not taken from the option, because stations finish their last CALL or paced
    // wait after the timer fires. The rates below divide by this time.
    const double load_s = std::chrono::duration<double>(Clock::now() - t1).count();
    const ServerUse use_after = server_use(o, writer_stat);

    auto& lat = sh->latencies_us;
    // The percentiles index into sorted samples, and the maximum is simply the last one.
    std::sort(lat.begin(), lat.end());
    const std::string how = o.rate > 0 ? ", paced at " + std::to_string(static_cast<long>(o.rate)) + "/s" : ", closed loop";
    std::printf("round trips/s: %.0f (%lld in %.2f s, %s%s)\n", sh->round_trips.load() / load_s, sh->round_trips.load(),
                load_s, o.action.c_str(), how.c_str());
    if (o.session())
        std::printf("sessions/s: %.0f (%lld sessions, %d MeterValues each)\n", sh->sessions.load() / load_s,
                    sh->sessions.load(), o.meter_values);
    std::printf("latency ms: p50 %.3f  p99 %.3f  max %.3f\n", percentile(lat, 0.50), percentile(lat, 0.99),
                lat.empty() ? 0.0 : lat.back() / 1000.0);
    if (o.server_pid > 0) {
        const long rss = rss_kib(o.server_pid);
        // This divides the whole memory of the server by the stations, unlike the idle figure,
        // which divides the growth.
        std::printf("server RSS after load: %ld KiB (%.1f KiB per station)\n", rss,
                    sh->connected.load() > 0 ? static_cast<double>(rss) / sh->connected.load() : 0.0);
    }
    print_server_use(use_before, use_after, load_s);
    std::printf("errors: %lld refused calls, %d stations cut off\n", sh->call_errors.load(), sh->broken.load());
    if (!sh->first_error.empty()) std::printf("first error: %.300s\n", sh->first_error.c_str());

    if (!o.stops_file.empty()) {
        std::ofstream out(o.stops_file, std::ios::trunc);
        // Builds the id the same way as the connection path did, so it can be compared with the
        // server's records.
        for (const auto& stop : sh->stops) out << station_id(o, stop.station) << '\t' << stop.transaction << '\n';
        // A failed open also leaves the stream in an error state, so this one test covers opening
        // and writing.
        if (!out) {
            std::fprintf(stderr, "ocpp_load: cannot write %s\n", o.stops_file.c_str());
            return 1;
        }
    }

    // Close the stations without waiting for the server's answers.
    close_all();
    // Cut-off stations make the run fail; refused calls are printed but do not change the exit
    // code.
    return sh->broken.load() == 0 ? 0 : 1;
}
