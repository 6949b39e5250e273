#pragma once
// What the writer's outcomes say about the database (internal to the database layer): failing from
// a write that failed for a fault of the storage (a full disk, an I/O error, a file held by another
// process, a broken file) until a commit that stored something after it. It counts the failed
// writes by cause and logs once when the writes start failing and once when they succeed again.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

namespace velkora::shared::metrics {
class Counter;
}

namespace velkora::infra::db {
class DbError;
}

namespace velkora::infra::db::detail {

enum class WriteFault { full, io, busy, other };

// The storage fault behind SQLite's extended result code and message; none for a failure of the
// statement or the data (a constraint, a type), which the same disk can still take. A table or
// column the statement names but the file lacks is a fault of the storage: the schema lost it.
std::optional<WriteFault> write_fault(int extended_code, std::string_view message = {});
// The same for an error the writer gave a job: only SQLite's storage faults count.
std::optional<WriteFault> write_fault(const DbError& error);
// SQLite's "no such table" or "no such column".
bool schema_missing(int extended_code, std::string_view message);

class WriteHealth {
public:
    WriteHealth();
    WriteHealth(const WriteHealth&) = delete;
    WriteHealth& operator=(const WriteHealth&) = delete;

    // Orders the outcomes as the writer met them (writer thread only): a commit is completed after
    // its sync, possibly after a later transaction failed, and then no longer says how writes go.
    std::uint64_t ticket() { return issued_.fetch_add(1, std::memory_order_relaxed) + 1; }

    // `jobs` writes failed for `fault`.
    void failed(std::uint64_t ticket, WriteFault fault, std::size_t jobs, std::string_view error);
    // A commit that stored rows is durable.
    void stored(std::uint64_t ticket);

    // A statement met a table or column the file lacks (`error`): failing for the rest of the run,
    // since nothing brings it back while the server runs. Logged once.
    void schema_lost(std::string_view error);
    // The file the server has open is no longer the one at its path (removed or replaced, or its
    // WAL or shared memory file): failing for the rest of the run, and no write is told it is
    // stored from now on. Logged once.
    void file_lost(std::string_view error);
    // Set by file_lost: the writer refuses what it would commit (one load per transaction).
    bool file_gone() const { return file_gone_.load(std::memory_order_acquire); }
    // The text the writer's refusals carry once the file is gone.
    static constexpr std::string_view kFileGone = "the database file was removed or replaced under the server";

    // The last write that told failed, and none succeeded since; or the storage is lost.
    bool failing() const;

private:
    std::atomic<std::uint64_t> issued_{0};
    std::array<shared::metrics::Counter*, 4> failures_;
    std::atomic<bool> file_gone_{false};
    mutable std::mutex mutex_;
    bool schema_lost_ = false;
    std::uint64_t latest_ = 0;  // the ticket of the newest outcome taken
    bool failing_ = false;
    std::uint64_t failed_since_ = 0;  // failed writes since the writes started failing
};

}  // namespace velkora::infra::db::detail
