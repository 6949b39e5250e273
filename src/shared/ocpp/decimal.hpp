#pragma once
// Numbers that travel in an exact decimal form a double does not print itself (monitor values):
// the text of the decimal, and a JSON value that the frame writer writes as that bare number.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace velkora::shared::ocpp {

// The exact value `v` holds, as a 96-bit-coefficient decimal keeps it: at most 28 fraction digits
// and fewer when the coefficient would reach 2^96, rounded half to even at the cut. Values held
// exactly keep their digits (2.5 -> "2.5", 5.0 -> "5"); 0.1 -> "0.1000000000000000055511151231".
// Not finite, or of magnitude 2^96 or more: "0".
std::string exact_decimal_text(double v);

// Held as a binary value, which no parsed text can produce, so a received string never turns
// into a number. Only the frame writer knows it; `text` must be a JSON number literal.
nlohmann::json raw_number(std::string_view text);
// The literal of a raw_number value; none for any other value.
std::optional<std::string_view> raw_number_text(const nlohmann::json& value);

}  // namespace velkora::shared::ocpp
