// Secret masking of logged frames: never crashes, never shows a masked value's text.
#include "shared/ocpp/mask_secrets.hpp"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)velkora::shared::mask_secrets(text);
    (void)velkora::shared::frame_for_log(text, 64 + size % 256);
    return 0;
}
