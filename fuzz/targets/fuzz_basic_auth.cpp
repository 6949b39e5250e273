// The station's Basic authorization header and the strict base64 reader under it.
#include "interfaces/ws/station_auth.hpp"
#include "shared/text/base64.hpp"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)velkora::ws::decode_basic_auth(text);
    (void)velkora::shared::text::decode_base64_strict(text);
    return 0;
}
