/*
 * Decodes base64 four characters at a time through a 256-entry lookup table built at compile time.
 * Each group is packed into a 24-bit value that yields one to three bytes, and one bad character
 * or leftover bit drops the whole result.
 */
#include "shared/text/base64.hpp"

#include <array>
#include <cstdint>

namespace velkora::shared::text {

namespace {

constexpr std::array<signed char, 256> make_base64_table() {
    std::array<signed char, 256> t{};
    // Bytes outside the alphabet, '=' among them, keep -1, so the decoder needs only a sign test
    // to refuse them.
    t.fill(-1);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    return t;
}
constexpr auto kBase64 = make_base64_table();

}  // namespace

std::optional<std::string> decode_base64_strict(std::string_view text) {
    // Empty text passes and decodes to an empty string, not to nullopt.
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int pad = 0;
        if (last) {
            if (text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
        }
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            auto c = static_cast<unsigned char>(text[i + k]);
            if (k >= 4 - pad) {
                // Padding counts as six zero bits: "TQ==" packs to 0x4D0000 and gives the single
                // byte 'M'.
                v <<= 6;
                continue;
            }
            auto d = kBase64[c];
            if (d < 0) return std::nullopt;  // also rejects '=' in the middle
            v = (v << 6) | static_cast<std::uint32_t>(d);
        }
        // Canonical form: the bits that padding leaves unused must be zero.
        if ((pad == 1 && (v & 0xFF)) || (pad == 2 && (v & 0xFFFF))) return std::nullopt;
        out.push_back(static_cast<char>(v >> 16));
        if (pad < 2) out.push_back(static_cast<char>((v >> 8) & 0xFF));
        if (pad < 1) out.push_back(static_cast<char>(v & 0xFF));
    }
    return out;
}

}  // namespace velkora::shared::text
