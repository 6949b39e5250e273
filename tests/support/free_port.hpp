#pragma once
// Ports for a server that a test starts and connects to by number.
#include <cstdint>

namespace velkora::test {

// A loopback port nothing holds now, picked below the kernel's ephemeral range. Outgoing
// connections and port-0 listeners of the tests running beside this one take their ports from
// that range, so a port picked there can be taken before the server binds it.
std::uint16_t unused_loopback_port();

}  // namespace velkora::test
