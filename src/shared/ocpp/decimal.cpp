/*
 * Turns a double into plain decimal text with integer arithmetic, and carries number text through
 * a JSON tree as tagged binary. The double becomes an odd mantissa times a power of two, then a
 * rounded integer coefficient whose digits get the point put back. The two raw-number functions
 * share one subtype tag, which tells these values from other binaries.
 */
#include "shared/ocpp/decimal.hpp"

#include <cmath>
#include <cstdint>

namespace velkora::shared::ocpp {

namespace {

// g++ and clang both have the 128-bit integer; -Wpedantic only notes it is not ISO.
__extension__ typedef unsigned __int128 u128;

constexpr int kMaxScale = 28;
constexpr std::uint64_t kRawNumberSubtype = 0x5d;
const u128 kCoefficientLimit = u128(1) << 96;

std::string digits_of(u128 n) {
    std::string out;
    do {
        out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
        n /= 10;
    } while (n != 0);
    return out;
}

// round(n / 2^shift), ties to even.
u128 shift_rounded(u128 n, int shift) {
    // Handled apart because the half below would need a shift by -1.
    if (shift == 0) return n;
    if (shift >= 128) return 0;  // n < 2^118 here: below one half
    const u128 quotient = n >> shift;
    const u128 rest = n & ((u128(1) << shift) - 1);
    const u128 half = u128(1) << (shift - 1);
    return rest > half || (rest == half && (quotient & 1) != 0) ? quotient + 1 : quotient;
}

}  // namespace

std::string exact_decimal_text(double v) {
    if (!std::isfinite(v) || std::fabs(v) >= 79228162514264337593543950336.0 || v == 0.0) return "0";
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(v), &exponent);
    auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    int power = exponent - 53;  // |v| = mantissa * 2^power
    // An odd mantissa keeps exact results free of trailing zeros: 2.5 becomes 5 * 2^-1, so scale
    // 1, coefficient 25.
    while ((mantissa & 1) == 0) {
        mantissa >>= 1;
        ++power;
    }

    u128 coefficient = 0;
    int scale = 0;
    if (power >= 0) {
        coefficient = u128(mantissa) << power;  // below 2^96, checked above
    } else {
        // |v| * 10^s = mantissa * 5^s / 2^(-power - s), exact up to s = -power.
        for (scale = std::min(-power, kMaxScale);; --scale) {
            u128 five_power = 1;
            for (int i = 0; i < scale; ++i) five_power *= 5;
            // Recomputed from the mantissa at each scale, so rounding never compounds.
            coefficient = shift_rounded(u128(mantissa) * five_power, -power - scale);
            if (coefficient < kCoefficientLimit || scale == 0) break;
        }
    }
    // Tiny values can round to zero; leaving here avoids "-0".
    if (coefficient == 0) return "0";

    std::string text = digits_of(coefficient);
    if (scale > 0) {
        // Pads so a digit precedes the point: 0.0625 has coefficient 625 at scale 4, giving
        // "00625", then "0.0625".
        if (text.size() <= static_cast<std::size_t>(scale)) text.insert(0, scale - text.size() + 1, '0');
        text.insert(text.size() - scale, 1, '.');
    }
    if (v < 0) text.insert(0, 1, '-');
    return text;
}

nlohmann::json raw_number(std::string_view text) {
    return nlohmann::json::binary(std::vector<std::uint8_t>(text.begin(), text.end()), kRawNumberSubtype);
}

std::optional<std::string_view> raw_number_text(const nlohmann::json& value) {
    if (!value.is_binary()) return std::nullopt;
    const auto& bytes = value.get_binary();
    if (!bytes.has_subtype() || bytes.subtype() != kRawNumberSubtype) return std::nullopt;
    // The view points into the bytes of `value`, which must outlive it unchanged.
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace velkora::shared::ocpp
