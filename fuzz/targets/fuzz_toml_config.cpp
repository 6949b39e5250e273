// The configuration file reader: any text reads or fails with a positioned text; an accepted
// record validates without crashing and is written and read back to the same record.
#include "config/app_config.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace velkora::config;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto config = from_toml(text);
    if (!config) return 0;
    (void)config->validate();
    auto written = to_toml(*config);
    if (!written) return 0;  // e.g. a text that is not UTF-8 cannot be written
    auto back = from_toml(*written);
    if (!back || !(*back == *config)) std::abort();
    auto exchanged = AppConfig::deserialize(config->serialize());
    if (!exchanged || !(*exchanged == *config)) std::abort();
    return 0;
}
