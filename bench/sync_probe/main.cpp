// The disk's sync latency where a benchmark keeps its database: 4 KiB written and fdatasync'd in a
// loop, as the writer syncs the WAL after each group. Figures measured on a disk with another
// sync latency are not comparable, so the benchmark scripts print this beside them.
//   sync_probe [--dir DIR] [--seconds 2] [--block 4096] [--every-ms 0]
// --every-ms N: one sync every N ms instead of back to back, light enough to run beside a load and
// see what the disk does to it meanwhile.
// Prints one line: "sync: N syncs of 4096 B in 2.0 s: median 1.234 ms, p99 5.678 ms, max 9.012 ms".
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

double percentile(std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0;
    const auto at = static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(at, sorted.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = ".";
    double seconds = 2;
    std::size_t block = 4096;
    double every_ms = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "sync_probe: %s needs a value\n", arg.c_str());
            return 2;
        }
        if (arg == "--dir") dir = argv[++i];
        else if (arg == "--seconds") seconds = std::atof(argv[++i]);
        else if (arg == "--block") block = static_cast<std::size_t>(std::atol(argv[++i]));
        else if (arg == "--every-ms") every_ms = std::atof(argv[++i]);
        else {
            std::fprintf(stderr, "sync_probe: unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    if (block == 0 || seconds <= 0) {
        std::fprintf(stderr, "sync_probe: --block and --seconds must be positive\n");
        return 2;
    }

    const std::string path = dir + "/sync_probe.XXXXXX";
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        std::fprintf(stderr, "sync_probe: %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    unlink(name.data());

    // Appended like WAL frames, then written again from the start as the WAL is once it restarts;
    // the first pass also pays for growing the file, which the WAL does too.
    constexpr off_t kWrap = 4 << 20;
    std::vector<char> data(block, 'w');
    std::vector<double> ms;
    off_t offset = 0;
    const auto began = std::chrono::steady_clock::now();
    const auto until = began + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        const auto t0 = std::chrono::steady_clock::now();
        if (pwrite(fd, data.data(), block, offset) != static_cast<ssize_t>(block) || fdatasync(fd) != 0) {
            std::fprintf(stderr, "sync_probe: write or sync failed: %s\n", std::strerror(errno));
            close(fd);
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        offset += static_cast<off_t>(block);
        if (offset >= kWrap) offset = 0;
        if (every_ms > 0) std::this_thread::sleep_until(t0 + std::chrono::duration<double, std::milli>(every_ms));
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    close(fd);

    std::sort(ms.begin(), ms.end());
    std::printf("sync: %zu syncs of %zu B in %.1f s: median %.3f ms, p99 %.3f ms, max %.3f ms\n", ms.size(), block,
                took, percentile(ms, 0.50), percentile(ms, 0.99), ms.empty() ? 0.0 : ms.back());
    return 0;
}
