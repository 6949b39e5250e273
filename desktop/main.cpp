// ampdeck [--config PATH]
#include "config/app_config.hpp"
#include "desktop/lib.hpp"

#include <cstdio>

// Turns the command line into a configuration path and runs the desktop with it; a rejected
// command line exits with 2.
int main(int argc, char** argv) {
    const auto config_path = velkora::config::config_path_from_args(argc, argv);
    if (!config_path) {
        std::fputs("usage: ampdeck [--config PATH]\n", stderr);
        return 2;
    }
    return velkora::desktop::run(*config_path);
}
