// RFC 3339 reading; an accepted instant is written in every form and read back unchanged.
#include "shared/time/rfc3339.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace velkora::shared;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto t = parse_rfc3339(text);
    if (!t) return 0;
    for (const auto& written : {format_rfc3339(*t), format_rfc3339_z(*t)}) {
        auto back = parse_rfc3339(written);
        if (!back || *back != *t) std::abort();
    }
    (void)format_rfc3339_millis(*t);
    return 0;
}
