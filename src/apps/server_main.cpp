// Headless runner: the server half alone.
#include "shared/logging/log.hpp"

int main(int, char**) {
    velkora::log::init_from_env();
    velkora::log::info("velkora-csms-server: nothing to run yet");
    return 0;
}
