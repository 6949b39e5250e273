// The OCPP-J frame codec: any text either parses or yields an error; a parsed frame serializes
// to text that parses back to the same frame. The one-pass reader of plain text gives nothing
// but what nlohmann's reader gives, to the type of every number and the bits of every double.
#include "shared/ocpp/frame.hpp"
#include "shared/text/plain_json.hpp"

#include <nlohmann/json.hpp>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using nlohmann::json;

bool same(const json& a, const json& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case json::value_t::number_float:
            return std::bit_cast<std::uint64_t>(a.get<double>()) == std::bit_cast<std::uint64_t>(b.get<double>());
        case json::value_t::array: {
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i)
                if (!same(a[i], b[i])) return false;
            return true;
        }
        case json::value_t::object: {
            if (a.size() != b.size()) return false;
            for (auto it = a.begin(), jt = b.begin(); it != a.end(); ++it, ++jt)
                if (it.key() != jt.key() || !same(it.value(), jt.value())) return false;
            return true;
        }
        default: return a == b;
    }
}

void check_plain_reader(std::string_view text) {
    const auto plain = velkora::shared::read_plain_json(text, velkora::shared::OcppFrame::kMaxDepth);
    if (!plain) return;
    const json full = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (full.is_discarded() || !same(*plain, full)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_plain_reader(text);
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
