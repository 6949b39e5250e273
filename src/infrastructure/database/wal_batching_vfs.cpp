#include "infrastructure/database/wal_batching_vfs.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velkora::infra::db {

namespace {

// The WAL file's layout: a 32-byte header (the page size at bytes 8-11), then frames of a 24-byte
// header (the database's size in pages at bytes 4-7, set only on a transaction's last frame) and a
// page. All numbers are big-endian.
constexpr std::int64_t kWalHeader = 32;
constexpr std::int64_t kFrameHeader = 24;
// Larger commits go out in parts of this size: the buffer stays small.
constexpr std::size_t kMaxPending = 1 << 20;
constexpr std::size_t kMaxWrite = 96 * 1024;

std::uint32_t big_endian32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The page size the WAL header gives; 0 when it gives none SQLite would write.
std::int64_t page_size_of(const unsigned char* header) {
    const std::uint32_t size = big_endian32(header + 8);
    if (size < 512 || size > 65536 || (size & (size - 1)) != 0) return 0;
    return size;
}

// The appends not yet written, and where the frames in them begin.
struct Pending {
    std::vector<unsigned char> bytes;
    std::int64_t start = 0;
    std::int64_t page_size = 0;  // 0 until known: appends are then written at once
    std::int64_t next_frame = 0;  // the offset of the next frame header not yet looked at
    std::int64_t commit_end = 0;  // the end of a commit frame gathered, 0 when none

    std::int64_t end() const { return start + static_cast<std::int64_t>(bytes.size()); }
    std::int64_t frame_size() const { return kFrameHeader + page_size; }

    // Where a gathering may start: the WAL header or a frame's header, so that every frame in the
    // buffer has its header there and a commit frame is never missed.
    bool starts_a_frame(std::int64_t offset) const {
        return offset == 0 || (offset >= kWalHeader && (offset - kWalHeader) % frame_size() == 0);
    }

    // Looks at each frame header now complete in the buffer; true when a commit frame is whole.
    bool commit_gathered() {
        while (next_frame + kFrameHeader <= end()) {
            if (big_endian32(bytes.data() + (next_frame - start) + 4) != 0) commit_end = next_frame + frame_size();
            next_frame += frame_size();
        }
        return commit_end != 0 && end() >= commit_end;
    }
};

struct BatchingVfs {
    sqlite3_vfs vfs{};  // first: SQLite hands this address back
    sqlite3_vfs* base = nullptr;
    std::string name;
};

// A WAL file: its own methods over the base VFS's file, which lives right after it.
struct WalFile {
    sqlite3_file file;  // first: SQLite hands this address back
    sqlite3_file* real;
    Pending* pending;
};

constexpr int kRealOffset = static_cast<int>((sizeof(WalFile) + alignof(std::max_align_t) - 1) /
                                             alignof(std::max_align_t) * alignof(std::max_align_t));

sqlite3_vfs* base_of(sqlite3_vfs* vfs) { return reinterpret_cast<BatchingVfs*>(vfs)->base; }
WalFile& wal_of(sqlite3_file* file) { return *reinterpret_cast<WalFile*>(file); }
const sqlite3_io_methods& real_methods(WalFile& w) { return *w.real->pMethods; }

// In parts the base VFS takes whole: the unix VFS writes at most 128 KiB - 1 bytes per call and
// reports any short write as a full disk.
int write_real(WalFile& w, const void* data, std::size_t size, std::int64_t offset) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const std::size_t part = std::min(size, kMaxWrite);
        if (const int rc = real_methods(w).xWrite(w.real, bytes, static_cast<int>(part), offset); rc != SQLITE_OK)
            return rc;
        bytes += part;
        size -= part;
        offset += static_cast<std::int64_t>(part);
    }
    return SQLITE_OK;
}

// Writes what is gathered; what failed is dropped, as a failed write leaves nothing to retry.
int flush(WalFile& w) {
    Pending& p = *w.pending;
    p.commit_end = 0;
    if (p.bytes.empty()) return SQLITE_OK;
    const int rc = write_real(w, p.bytes.data(), p.bytes.size(), p.start);
    p.bytes.clear();
    return rc;
}

// Learns the page size from the WAL header, written now or already in the file.
void learn_page_size(WalFile& w, const unsigned char* data, int amount, std::int64_t offset) {
    Pending& p = *w.pending;
    if (offset == 0 && amount >= kWalHeader) {
        p.page_size = page_size_of(data);
        return;
    }
    if (p.page_size != 0) return;
    unsigned char header[kWalHeader];
    if (real_methods(w).xRead(w.real, header, sizeof header, 0) == SQLITE_OK) p.page_size = page_size_of(header);
}

int wal_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    WalFile& w = wal_of(file);
    Pending& p = *w.pending;
    const auto* bytes = static_cast<const unsigned char*>(data);
    const auto size = static_cast<std::size_t>(amount);
    // Anything but an append to what is gathered writes that first, so the order of writes holds.
    if (!p.bytes.empty() && (offset != p.end() || p.bytes.size() + size > kMaxPending)) {
        if (const int rc = flush(w); rc != SQLITE_OK) return rc;
    }
    if (p.bytes.empty()) {
        learn_page_size(w, bytes, amount, offset);
        // Anything else (a page rewritten in place, an unknown layout) is written as it comes.
        if (p.page_size == 0 || size > kMaxPending || !p.starts_a_frame(offset))
            return write_real(w, data, size, offset);
        p.start = offset;
        p.next_frame = offset == 0 ? kWalHeader : offset;
    }
    p.bytes.insert(p.bytes.end(), bytes, bytes + size);
    // The commit frame complete: the transaction's frames go out before SQLite publishes them.
    if (p.commit_gathered()) return flush(w);
    return SQLITE_OK;
}

int wal_close(sqlite3_file* file) {
    WalFile& w = wal_of(file);
    const int flushed = flush(w);
    const int closed = real_methods(w).xClose(w.real);
    delete w.pending;
    w.pending = nullptr;
    return flushed != SQLITE_OK ? flushed : closed;
}

int wal_read(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
    WalFile& w = wal_of(file);
    if (const int rc = flush(w); rc != SQLITE_OK) return rc;
    return real_methods(w).xRead(w.real, data, amount, offset);
}

int wal_truncate(sqlite3_file* file, sqlite3_int64 size) {
    WalFile& w = wal_of(file);
    if (const int rc = flush(w); rc != SQLITE_OK) return rc;
    return real_methods(w).xTruncate(w.real, size);
}

int wal_sync(sqlite3_file* file, int flags) {
    WalFile& w = wal_of(file);
    if (const int rc = flush(w); rc != SQLITE_OK) return rc;
    return real_methods(w).xSync(w.real, flags);
}

int wal_file_size(sqlite3_file* file, sqlite3_int64* size) {
    WalFile& w = wal_of(file);
    if (const int rc = flush(w); rc != SQLITE_OK) return rc;
    return real_methods(w).xFileSize(w.real, size);
}

int wal_lock(sqlite3_file* file, int level) {
    WalFile& w = wal_of(file);
    return real_methods(w).xLock(w.real, level);
}

int wal_unlock(sqlite3_file* file, int level) {
    WalFile& w = wal_of(file);
    return real_methods(w).xUnlock(w.real, level);
}

int wal_check_reserved_lock(sqlite3_file* file, int* out) {
    WalFile& w = wal_of(file);
    return real_methods(w).xCheckReservedLock(w.real, out);
}

int wal_file_control(sqlite3_file* file, int op, void* arg) {
    WalFile& w = wal_of(file);
    if (const int rc = flush(w); rc != SQLITE_OK) return rc;
    return real_methods(w).xFileControl(w.real, op, arg);
}

int wal_sector_size(sqlite3_file* file) {
    WalFile& w = wal_of(file);
    return real_methods(w).xSectorSize(w.real);
}

int wal_device_characteristics(sqlite3_file* file) {
    WalFile& w = wal_of(file);
    return real_methods(w).xDeviceCharacteristics(w.real);
}

// Version 1: SQLite maps no shared memory and no pages of a WAL file (those are the database
// file's), so a journal's methods are all it calls.
constexpr sqlite3_io_methods kWalMethods = {
    1,
    wal_close,
    wal_read,
    wal_write,
    wal_truncate,
    wal_sync,
    wal_file_size,
    wal_lock,
    wal_unlock,
    wal_check_reserved_lock,
    wal_file_control,
    wal_sector_size,
    wal_device_characteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

int batching_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    sqlite3_vfs* base = base_of(vfs);
    // Every other file is the base VFS's own, with its own methods: it costs nothing more.
    if ((flags & SQLITE_OPEN_WAL) == 0) return base->xOpen(base, name, file, flags, out_flags);
    auto& w = wal_of(file);
    w.file.pMethods = nullptr;
    w.real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kRealOffset);
    w.real->pMethods = nullptr;
    w.pending = nullptr;
    const int rc = base->xOpen(base, name, w.real, flags, out_flags);
    if (rc != SQLITE_OK) {
        if (w.real->pMethods) w.real->pMethods->xClose(w.real);
        return rc;
    }
    w.pending = new (std::nothrow) Pending;
    if (!w.pending) {
        w.real->pMethods->xClose(w.real);
        return SQLITE_NOMEM;
    }
    w.file.pMethods = &kWalMethods;
    return SQLITE_OK;
}

int batching_delete(sqlite3_vfs* vfs, const char* name, int sync_dir) {
    return base_of(vfs)->xDelete(base_of(vfs), name, sync_dir);
}
int batching_access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
    return base_of(vfs)->xAccess(base_of(vfs), name, flags, out);
}
int batching_full_pathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    return base_of(vfs)->xFullPathname(base_of(vfs), name, size, out);
}
void* batching_dl_open(sqlite3_vfs* vfs, const char* name) { return base_of(vfs)->xDlOpen(base_of(vfs), name); }
void batching_dl_error(sqlite3_vfs* vfs, int size, char* out) { base_of(vfs)->xDlError(base_of(vfs), size, out); }
void (*batching_dl_sym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
    return base_of(vfs)->xDlSym(base_of(vfs), handle, symbol);
}
void batching_dl_close(sqlite3_vfs* vfs, void* handle) { base_of(vfs)->xDlClose(base_of(vfs), handle); }
int batching_randomness(sqlite3_vfs* vfs, int size, char* out) {
    return base_of(vfs)->xRandomness(base_of(vfs), size, out);
}
int batching_sleep(sqlite3_vfs* vfs, int micros) { return base_of(vfs)->xSleep(base_of(vfs), micros); }
int batching_current_time(sqlite3_vfs* vfs, double* out) {
    return base_of(vfs)->xCurrentTime(base_of(vfs), out);
}
int batching_get_last_error(sqlite3_vfs* vfs, int size, char* out) {
    return base_of(vfs)->xGetLastError ? base_of(vfs)->xGetLastError(base_of(vfs), size, out) : 0;
}
int batching_current_time_int64(sqlite3_vfs* vfs, sqlite3_int64* out) {
    sqlite3_vfs* base = base_of(vfs);
    if (base->iVersion >= 2 && base->xCurrentTimeInt64) return base->xCurrentTimeInt64(base, out);
    double days = 0;
    const int rc = base->xCurrentTime(base, &days);
    *out = static_cast<sqlite3_int64>(days * 86400000.0);
    return rc;
}

std::unique_ptr<BatchingVfs> make_vfs(sqlite3_vfs* base) {
    auto v = std::make_unique<BatchingVfs>();
    v->base = base;
    v->name = std::string("velkora-wal-batch-") + base->zName;
    v->vfs.iVersion = 2;
    v->vfs.szOsFile = kRealOffset + base->szOsFile;
    v->vfs.mxPathname = base->mxPathname;
    v->vfs.zName = v->name.c_str();
    v->vfs.xOpen = batching_open;
    v->vfs.xDelete = batching_delete;
    v->vfs.xAccess = batching_access;
    v->vfs.xFullPathname = batching_full_pathname;
    v->vfs.xDlOpen = batching_dl_open;
    v->vfs.xDlError = batching_dl_error;
    v->vfs.xDlSym = batching_dl_sym;
    v->vfs.xDlClose = batching_dl_close;
    v->vfs.xRandomness = batching_randomness;
    v->vfs.xSleep = batching_sleep;
    v->vfs.xCurrentTime = batching_current_time;
    v->vfs.xGetLastError = batching_get_last_error;
    v->vfs.xCurrentTimeInt64 = batching_current_time_int64;
    return v;
}

}  // namespace

const char* wal_batching_vfs(const char* base_name) {
    static std::mutex mutex;
    // Registered for the life of the process: SQLite keeps pointers to them.
    static std::map<std::string, std::unique_ptr<BatchingVfs>>* registered =
        new std::map<std::string, std::unique_ptr<BatchingVfs>>();
    if (base_name != nullptr && *base_name == '\0') base_name = nullptr;
    sqlite3_vfs* base = sqlite3_vfs_find(base_name);
    if (base == nullptr) return nullptr;
    std::lock_guard lock(mutex);
    auto& entry = (*registered)[base->zName];
    if (!entry) {
        auto vfs = make_vfs(base);
        if (sqlite3_vfs_register(&vfs->vfs, 0) != SQLITE_OK) return nullptr;
        entry = std::move(vfs);
    }
    return entry->name.c_str();
}

}  // namespace velkora::infra::db
