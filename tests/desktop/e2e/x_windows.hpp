#pragma once
// The X server's view of a test's app, as a window manager has it: its shown top-level windows,
// and a close request sent to one of them. Xlib stays inside the .cpp (its macros clash).
#include <sys/types.h>

#include <string>
#include <vector>

namespace velkora::desktop::test {

// The viewable top-level windows whose _NET_WM_PID is `pid`; empty without a display.
std::vector<unsigned long> shown_windows(pid_t pid);

// Sends WM_DELETE_WINDOW, as the close button of a window manager does; false without a display.
bool request_close(unsigned long window);

// Writes a PNG of what the X server shows of the window, at any moment the test chooses; false
// when it cannot.
bool capture_window(unsigned long window, const std::string& png_path);

}  // namespace velkora::desktop::test
