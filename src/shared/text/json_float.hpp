#pragma once
// JSON text of 64-bit floats: the shortest digits that read back to the same value, always with
// a fractional part or an exponent: 1.0, 0.25, 4000.0, 1e-7, 1.5e16. Non-finite values are null.
#include <string>
#include <string_view>

namespace velkora::shared {

std::string json_float_text(double value);

// Rewrites every floating-point number token of compact JSON text (nlohmann's dump writes
// 1e-07 and 1e+16) into json_float_text's form. Strings and integers are left untouched.
std::string normalize_json_floats(std::string_view json);

}  // namespace velkora::shared
