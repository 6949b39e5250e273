// The OCPP-J frame codec: any text either parses or yields an error; a parsed frame serializes
// to text that parses back to the same frame.
#include "shared/ocpp/frame.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto frame = velkora::shared::OcppFrame::parse(text);
    if (!frame) {
        (void)frame.error().display();
        return 0;
    }
    const auto written = frame->serialize();
    auto again = velkora::shared::OcppFrame::parse(written);
    if (!again) std::abort();  // our own output must read back
    if (again->serialize() != written) std::abort();
    return 0;
}
