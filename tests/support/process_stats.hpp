#pragma once
// What this process uses, read from /proc/self (in-process server tests: the server's own use).
#include <chrono>
#include <cstddef>

namespace velkora::test {

// Resident memory, in bytes.
std::size_t resident_bytes();

// CPU time used so far, user and system together.
std::chrono::duration<double> cpu_time();

}  // namespace velkora::test
