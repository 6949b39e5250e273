#pragma once
// A VFS for the writer's connection that hands a commit's WAL frames to the kernel in one write.
//
// SQLite writes each frame of a commit with two calls (its 24-byte header, then its page): a
// commit of 40 pages costs 80 system calls, which is most of what a small commit costs the writer.
// This VFS passes everything to the one it wraps, except that the appends to a WAL file are
// gathered in memory and written at once when the commit's last frame arrives. Any other use of
// that file first writes what is gathered (a read, a size, a sync, a truncation, a write elsewhere,
// a close), so the file reads as if every write had been made at once. Readers on other
// connections only ever read frames of committed transactions, which are written before SQLite
// publishes them; a failure to write them fails the commit, as a failed write would.
namespace velkora::infra::db {

// The name of the batching VFS over `base` (nullptr or empty: the default VFS), registered on first
// use; nullptr when SQLite knows no VFS of that name.
const char* wal_batching_vfs(const char* base = nullptr);

}  // namespace velkora::infra::db
