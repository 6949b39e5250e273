// The writer's time per job of a session's writes (start, meter reading, stop with its bill)
// through the server's own storage on a real file: `workers` stations each run their sessions on
// `connectors` connectors, one phase of each kind at a time, and the writer thread's CPU time
// (its schedstat) over a phase is divided by the phase's jobs. A copy of a kept file (say, a
// seeded history) gives the writes the indexes and totals of a large table.
//   writer_bench [--file DB] [--workers 100] [--connectors 4] [--rounds 20]
#include "config/app_config.hpp"
#include "domain/storage/billing.hpp"
#include "domain/storage/transactions.hpp"
#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/sql/db_store.hpp"
#include "server/server_handle.hpp"
#include "shared/async/runtime.hpp"
#include "shared/logging/log.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace ops = velkora::domain::storage;
using namespace std::chrono;

// The writer thread's time on a CPU so far, in ns.
std::uint64_t writer_ns() {
    // Walks the threads of this process and matches on the thread name. The first field of
    // schedstat is the time spent running on a CPU in nanoseconds, so waits for the disk or for
    // new jobs do not count. The value only grows; callers take the difference of two readings.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "db-writer") continue;
        std::ifstream sched(task.path() / "schedstat");
        std::uint64_t ns = 0;
        sched >> ns;
        return ns;
    }
    // Reached when no thread carries that name, for instance when this is called before the server
    // has started its storage. Throwing keeps a renamed thread from being reported as zero cost.
    throw std::runtime_error("no db-writer thread");
}

// One kind of write with a sample for each measured round: the writer's CPU microseconds per job,
// averaged over that round's phase.
struct Phase {
    std::string name;
    std::vector<double> us_per_job;
};

}  // namespace

int main(int argc, char** argv) {
    std::string file;
    int workers = 100;
    int connectors = 4;
    int rounds = 20;
    // Arguments are taken in pairs of flag and value, hence the step of two and the check that a
    // value follows.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        if (flag == "--file") file = argv[i + 1];
        else if (flag == "--workers") workers = std::atoi(argv[i + 1]);
        else if (flag == "--connectors") connectors = std::atoi(argv[i + 1]);
        else if (flag == "--rounds") rounds = std::atoi(argv[i + 1]);
        else {
            fmt::print(stderr, "writer_bench: unknown argument {}\n", flag);
            return 2;
        }
    }
    velkora::log::set_filter("error");

    // The process id in the name gives runs at the same time separate directories, so they do not
    // share a database.
    const auto dir = std::filesystem::temp_directory_path() / fmt::format("velkora-writer-bench-{}", getpid());
    std::filesystem::create_directories(dir);
    const auto db_path = dir / "ocpp.db";
    // The kept file is opened read-only and copied through SQLite's backup into the new path, so
    // the run writes only to the copy. This has to happen before the server opens that path.
    // Without --file the server starts from a path where no database exists yet.
    if (!file.empty()) {
        SQLite::Database from(file, SQLite::OPEN_READONLY);
        from.backup(db_path.c_str(), SQLite::Database::Save);
    }
    auto config = velkora::config::AppConfig::defaults();
    config.server.api_host = "127.0.0.1";
    // Port 0 lets the system pick a free port, so the benchmark does not collide with a server
    // already running on this machine.
    config.server.api_port = 0;
    config.server.ws_host = "127.0.0.1";
    config.server.ws_port = 0;
    config.database.sqlite.path = db_path.string();

    velkora::shared::Runtime runtime;
    const auto opened = steady_clock::now();
    // The start coroutine runs on the runtime while the main thread blocks on its future. The time
    // printed below covers everything up to its return.
    auto started =
        asio::co_spawn(runtime.executor(), velkora::server::ServerHandle::start(config, runtime), asio::use_future)
            .get();
    if (!started) {
        fmt::print(stderr, "start failed: {}\n", started.error());
        return 1;
    }
    auto& handle = *started;
    fmt::print("started (migrations included) in {:.2f} s\n", duration<double>(steady_clock::now() - opened).count());
    // The stations must exist before sessions start on them, and the steps below build the same
    // ids: worker 7 is WB-007. OR IGNORE keeps rows that a copied file already holds. The count
    // returned shows how large the table is before the run.
    auto seeded = handle.db().run_in_transaction_sync([&](SQLite::Database& c) {
        for (int w = 0; w < workers; ++w)
            c.exec(fmt::format("INSERT OR IGNORE INTO charge_points (id, vendor, model, status, registered_at) "
                               "VALUES ('WB-{:03}', 'Volt', 'Bench', 'Available', '2025-01-01T00:00:00+00:00')",
                               w));
        return static_cast<long long>(c.execAndGet("SELECT count(*) FROM transactions").getInt64());
    });
    if (!seeded) throw std::runtime_error(seeded.error().message());
    fmt::print("{} transactions in the file, {} workers x {} connectors, {} rounds\n", *seeded, workers, connectors,
               rounds);

    velkora::infra::db::DbStore store(handle.db());
    // Transaction ids by worker and connector, filled by the start phase and read by the meter and
    // stop phases of the same round. Each coroutine touches only its own worker's row, so no lock
    // is needed.
    std::vector<std::vector<std::int32_t>> ids(static_cast<std::size_t>(workers));
    std::int64_t meter = 1000;

    // Runs `step(worker, connector)` for every session, each worker's in turn, all workers at once.
    auto phase = [&](auto step) {
        // One coroutine per worker. `w` is captured by value because the loop moves on, while
        // `step` is captured by reference and stays alive as this call waits for the futures.
        // get() also rethrows an exception thrown in a step, which ends the benchmark.
        std::vector<std::future<void>> done;
        for (int w = 0; w < workers; ++w)
            done.push_back(asio::co_spawn(
                runtime.executor(),
                [&, w]() -> asio::awaitable<void> {
                    for (int c = 1; c <= connectors; ++c) co_await step(w, c);
                },
                asio::use_future));
        for (auto& f : done) f.get();
    };
    auto measured = [&](Phase& p, auto step) {
        // The readings enclose the whole phase, which returns only when every job has been
        // answered. With 100 workers and 4 connectors there are 400 jobs, so 20,000,000 ns of CPU
        // time becomes 20,000 us and then 50 us per job.
        const auto before = writer_ns();
        phase(step);
        const auto after = writer_ns();
        p.us_per_job.push_back(static_cast<double>(after - before) / 1000.0 / (workers * connectors));
    };

    Phase starts{"start", {}}, meters{"meter", {}}, stops{"stop", {}};
    // One round more than asked for: round 0 puts its samples into `warm`, which is dropped, so
    // first-use costs stay out of the figures.
    for (int round = 0; round < rounds + 1; ++round) {
        // Readings rise within a session. In round 0 `meter` is 1001, so connector 1 starts at
        // 100100, reports 100600 and stops at 101001. It changes only between phases, when no
        // coroutine is reading it.
        ++meter;
        Phase warm{"warm", {}};
        auto& s = round == 0 ? warm : starts;
        for (auto& v : ids) v.assign(static_cast<std::size_t>(connectors), 0);
        measured(s, [&](int w, int c) -> asio::awaitable<void> {
            velkora::domain::StartRequest request{.charge_point_id = fmt::format("WB-{:03}", w),
                                                  .connector_id = c,
                                                  .id_tag = "TAG-1",
                                                  .check_id_tag = false,
                                                  .meter_start = meter * 100};
            auto out = co_await store.run<ops::transactions::Start>(std::move(request));
            if (!out) throw std::runtime_error(out.error().message());
            // Connectors count from 1 and the vector from 0.
            ids[static_cast<std::size_t>(w)][static_cast<std::size_t>(c - 1)] = out->transaction.id;
        });
        auto& m = round == 0 ? warm : meters;
        measured(m, [&](int w, int c) -> asio::awaitable<void> {
            velkora::domain::MeterReading reading{.last_meter_value = meter * 100 + 500, .current_power_w = 7400.0};
            auto out = co_await store.run<ops::transactions::RecordMeterData>(
                fmt::format("WB-{:03}", w), ids[static_cast<std::size_t>(w)][static_cast<std::size_t>(c - 1)],
                reading);
            if (!out) throw std::runtime_error(out.error().message());
        });
        auto& st = round == 0 ? warm : stops;
        measured(st, [&](int w, int c) -> asio::awaitable<void> {
            velkora::domain::StopRequest request{
                .transaction_id = ids[static_cast<std::size_t>(w)][static_cast<std::size_t>(c - 1)],
                .meter_stop = meter * 100 + 900 + c,
                .stop_reason = "Local"};
            auto out = co_await store.run<ops::billing::StopAndBill>(std::move(request));
            if (!out) throw std::runtime_error(out.error().message());
            // A stop that changed nothing could succeed while doing less work, so anything other
            // than a real stop ends the run instead of lowering the average.
            if (out->effect != velkora::domain::StopEffect::stopped) throw std::runtime_error("not stopped");
        });
    }

    for (auto* p : {&starts, &meters, &stops}) {
        // Sorts a copy. The median is the element at half the size, the upper of the two middle
        // ones for an even count: with 20 rounds, index 10.
        auto v = p->us_per_job;
        std::sort(v.begin(), v.end());
        fmt::print("{:<6} writer us/job: median {:6.2f}  min {:6.2f}  max {:6.2f}  ({} phases of {} jobs)\n", p->name,
                   v[v.size() / 2], v.front(), v.back(), v.size(), workers * connectors);
    }

    // The order matters: shutdown is a coroutine that needs the runtime to run it, so the runtime
    // stops after it has finished, and the directory with the database goes last.
    asio::co_spawn(runtime.executor(), std::move(handle).shutdown(), asio::use_future).get();
    runtime.stop();
    std::filesystem::remove_all(dir);
    return 0;
}
