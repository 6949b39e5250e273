/*
 * Sorts SQLite results into storage faults and keeps the running verdict on whether writes work.
 * write_fault picks the cause; failed() counts it and opens a failing period, which stored()
 * closes. Tickets order the two, so an outcome older than the newest one taken leaves that period
 * alone. A lost schema or file is latched apart from it, and no later success clears either. The
 * mutex guards the period and the schema flag, and log lines are written after it is released.
 */
#include "infrastructure/database/write_health.hpp"

#include "infrastructure/database/db_error.hpp"
#include "shared/logging/log.hpp"
#include "shared/metrics/metrics.hpp"

#include <sqlite3.h>

#include <utility>

namespace velkora::infra::db::detail {

namespace {

const log::Logger kLog("db");

// Indexed by WriteFault's value, so the order must follow the enum's; failures_ uses the same
// index.
constexpr std::array<std::string_view, 4> kFaultNames{"full", "io", "busy", "other"};

std::string_view name_of(WriteFault fault) { return kFaultNames[static_cast<std::size_t>(fault)]; }

}  // namespace

bool schema_missing(int extended_code, std::string_view message) {
    return extended_code == SQLITE_ERROR && (message.find("no such table") != std::string_view::npos ||
                                             message.find("no such column") != std::string_view::npos);
}

std::optional<WriteFault> write_fault(int extended_code, std::string_view message) {
    // Checked first because a missing table arrives as plain SQLITE_ERROR, which the switch below
    // would send to its default and report as no storage fault.
    if (schema_missing(extended_code, message)) return WriteFault::other;
    // The low byte is the primary code: SQLITE_IOERR_FSYNC is 1034, and 1034 & 0xff is 10,
    // SQLITE_IOERR.
    switch (extended_code & 0xff) {
        case SQLITE_FULL: return WriteFault::full;
        case SQLITE_IOERR: return WriteFault::io;
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return WriteFault::busy;
        case SQLITE_READONLY:
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_CANTOPEN:
        case SQLITE_NOMEM:
        case SQLITE_PROTOCOL:
        case SQLITE_NOLFS:
        case SQLITE_PERM:
        case SQLITE_INTERNAL: return WriteFault::other;
        default: return std::nullopt;
    }
}

std::optional<WriteFault> write_fault(const DbError& error) {
    if (const auto code = error.sqlite_code()) return write_fault(*code, error.detail());
    return std::nullopt;
}

WriteHealth::WriteHealth() {
    auto& registry = shared::metrics::Registry::global();
    registry.describe("db_write_failures_total", shared::metrics::Kind::counter,
                      "Database writes that failed, by cause");
    for (std::size_t i = 0; i < kFaultNames.size(); ++i)
        failures_[i] = &registry.counter("db_write_failures_total", {{"cause", std::string(kFaultNames[i])}});
}

void WriteHealth::failed(std::uint64_t ticket, WriteFault fault, std::size_t jobs, std::string_view error) {
    failures_[static_cast<std::size_t>(fault)]->inc(static_cast<double>(jobs));
    // schema_lost takes mutex_ itself, so it must run before the lock below. Setting its flag
    // first also keeps the general failing line from being logged on top of its own.
    if (fault == WriteFault::other && schema_missing(SQLITE_ERROR, error)) schema_lost(error);
    bool started = false;
    {
        std::lock_guard lock(mutex_);
        if (ticket < latest_) return;  // a success came after it
        latest_ = ticket;
        // A lost schema or file has said so in its own line.
        started = !failing_ && !schema_lost_ && !file_gone();
        failing_ = true;
        // Failures of 3 and then 2 jobs make 5, the number stored() logs.
        failed_since_ = started ? jobs : failed_since_ + jobs;
    }
    // Once per failing period: each failed message has its own line where it is answered.
    if (started)
        kLog.with(log::Level::error, "Database writes are failing", {{"cause", name_of(fault)}, {"error", error}});
}

void WriteHealth::stored(std::uint64_t ticket) {
    std::uint64_t failed_writes = 0;
    {
        std::lock_guard lock(mutex_);
        // A commit with ticket 5 whose sync ends after failure 6 was taken stops here, and the
        // period stays open.
        if (ticket < latest_) return;
        latest_ = ticket;
        if (!failing_) return;
        failing_ = false;
        if (schema_lost_ || file_gone()) return;  // still failing: nothing to announce
        failed_writes = failed_since_;
        failed_since_ = 0;
    }
    kLog.with(log::Level::info, "Database writes succeed again", {{"failed_writes", failed_writes}});
}

void WriteHealth::schema_lost(std::string_view error) {
    {
        std::lock_guard lock(mutex_);
        if (std::exchange(schema_lost_, true)) return;
    }
    kLog.with(log::Level::error, "Database schema lacks a table or column the server uses", {{"error", error}});
}

void WriteHealth::file_lost(std::string_view error) {
    if (file_gone_.exchange(true, std::memory_order_acq_rel)) return;
    kLog.with(log::Level::error, "Database file is gone: writes fail until the server restarts", {{"error", error}});
}

bool WriteHealth::failing() const {
    if (file_gone()) return true;
    std::lock_guard lock(mutex_);
    return failing_ || schema_lost_;
}

}  // namespace velkora::infra::db::detail
