/*
 * Renders doubles as JSON text from their shortest scientific digits and the position of the
 * decimal point, and applies that form to the number tokens inside existing JSON text. The
 * rewriting scan uses JsonStringTracker to leave digits within string literals as they are.
 */
#include "shared/text/json_float.hpp"

#include "shared/text/json_scan.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace velkora::shared {

std::string json_float_text(double value) {
    if (!std::isfinite(value)) return "null";

    // Shortest round-trip digits in scientific form: "-1.2345e+02".
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    if (ec != std::errc{}) return "null";
    std::string_view sci(buf, static_cast<std::size_t>(end - buf));

    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const auto e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos)) {
        if (c != '.') digits += c;
    }
    int exponent = 0;
    const auto exp_text = sci.substr(e_pos + 1);
    // from_chars takes a minus sign but no plus, so a '+' is stepped over.
    std::from_chars(exp_text.data() + (exp_text.front() == '+' ? 1 : 0), exp_text.data() + exp_text.size(),
                    exponent);

    // The value is 0.DIGITS x 10^point.
    const int length = static_cast<int>(digits.size());
    // 123.45 arrives as "1.2345e+02": digits "12345", exponent 2, point 3.
    const int point = exponent + 1;
    // 4000 has the digit "4" and point 4, so three zeros follow it. 1e16 has point 17 and takes
    // the exponent form.
    if (length <= point && point <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(point - length), '0');
        out += ".0";
    } else if (0 < point && point <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (-5 < point && point <= 0) {
        // 0.00001 has point -4 and gets four zeros here; 0.000001 has point -5 and becomes "1e-6".
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        out += digits.front();
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(point - 1);
    }
    return out;
}

std::string normalize_json_floats(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    JsonStringTracker strings;
    for (std::size_t i = 0; i < json.size();) {
        const char c = json[i];
        // The tracker must be fed before the digit test; a missed quote would swap inside and
        // outside for the rest of the text.
        if (strings.consume(c) || (c != '-' && (c < '0' || c > '9'))) {
            out += c;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool is_float = false;
        while (j < json.size()) {
            const char d = json[j];
            if (d == '.' || d == 'e' || d == 'E') {
                is_float = true;
            } else if (!(d == '+' || d == '-' || (d >= '0' && d <= '9'))) {
                break;
            }
            ++j;
        }
        const auto token = json.substr(i, j - i);
        double value = 0;
        // A value out of a double's range, such as 1e999, fails to parse and keeps its text.
        if (is_float && std::from_chars(token.data(), token.data() + token.size(), value).ec == std::errc{}) {
            out += json_float_text(value);
        } else {
            out += token;
        }
        // The tracker never sees the token's later bytes; none of them is a quote, so its state
        // still holds.
        i = j;
    }
    return out;
}

}  // namespace velkora::shared
