#pragma once
// Where a station connection is in its life, and what it may do there: the reader, the writer,
// the Ping clock and the deadlines ask the phase instead of combining flags of their own.
#include <cstdint>

namespace velkora::ws {

// Only moves forward.
enum class Phase : std::uint8_t {
    connecting,  // upgrade, authentication, registration: no reader or writer yet
    open,        // the reader, the writer and the Ping clock run
    closing,     // told to end: the writer stops at once, the reader at its next wait
    closed,      // the reader has ended too; the clean-up runs
};

// What the server's stop does to a connection.
enum class OnShutdown : std::uint8_t {
    cut,      // nothing to close yet: the socket is cut, the set-up fails
    close,    // the connection ends as for any other reason
    nothing,  // it is ending already
};

struct PhaseRules {
    bool read;        // the reader waits for the next message
    bool write;       // the writer sends the next frame (a text or a Ping)
    bool ping;        // the Ping clock ticks and judges the Pongs
    bool arm;         // the ping, write and inbound deadlines may be armed
    bool report_end;  // a new reason to end (overflow, inbound bound, send error) is told
    OnShutdown on_shutdown;
};

constexpr PhaseRules rules_of(Phase phase) {
    switch (phase) {
        case Phase::connecting:
            return {.read = false, .write = false, .ping = false, .arm = false, .report_end = true,
                    .on_shutdown = OnShutdown::cut};
        case Phase::open:
            return {.read = true, .write = true, .ping = true, .arm = true, .report_end = true,
                    .on_shutdown = OnShutdown::close};
        case Phase::closing:
        case Phase::closed:
            break;
    }
    return {.read = false, .write = false, .ping = false, .arm = false, .report_end = false,
            .on_shutdown = OnShutdown::nothing};
}

}  // namespace velkora::ws
