#include "support/free_port.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <random>

namespace velkora::test {
namespace {

constexpr unsigned kLowest = 10000;

// The first port of the ephemeral range; 32768, the kernel's default, when it cannot be read.
unsigned ephemeral_start() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    unsigned low = 0;
    return range >> low && low > 0 ? low : 32768;
}

// Binds `port` (0: the kernel picks) on loopback, as a listener would, and lets it go again.
// No SO_REUSEADDR: a port with connections still winding down is passed over as well.
std::uint16_t try_port(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    ::close(fd);
    return bound ? ntohs(addr.sin_port) : 0;
}

}  // namespace

std::uint16_t unused_loopback_port() {
    const unsigned start = ephemeral_start();
    if (start > kLowest + 1) {
        thread_local std::mt19937 random{std::random_device{}()};
        std::uniform_int_distribution<unsigned> pick(kLowest, start - 1);
        for (int tries = 0; tries < 1000; ++tries)
            if (auto port = try_port(static_cast<std::uint16_t>(pick(random)))) return port;
    }
    return try_port(0);  // the range leaves nothing below it: take the kernel's pick
}

}  // namespace velkora::test
