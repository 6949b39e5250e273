/*
 * Compares read_plain_json with nlohmann's parser, which serves as the reference. One table holds
 * texts the reader must accept, another holds texts it must refuse, and TextMaker supplies random
 * texts and damaged copies of them. Every comparison goes through agrees(), which parses the text
 * with both readers and lets same() judge the two values. A refusal by read_plain_json passes
 * agrees(), so a test that needs a text to be read has to assert that separately.
 */
#include "shared/ocpp/frame.hpp"
#include "shared/text/plain_json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <bit>
#include <cstdint>
#include <random>
#include <string>

namespace plain_json_test {

using nlohmann::json;
using velkora::shared::read_plain_json;
// The limit is inclusive: nested(kDepth) must be read and nested(kDepth + 1) must be refused.
constexpr int kDepth = velkora::shared::OcppFrame::kMaxDepth;

// Equal as nlohmann's == is not: the kind of every number and the bits of every double count.
bool same(const json& a, const json& b) {
    // nlohmann's == converts between number kinds, so 1 and 1.0 would compare equal; comparing
    // types first keeps them apart.
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case json::value_t::number_float:
            // Comparing bits separates -0.0 from 0.0, which == on doubles treats as equal.
            return std::bit_cast<std::uint64_t>(a.get<double>()) == std::bit_cast<std::uint64_t>(b.get<double>());
        case json::value_t::array:
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i)
                if (!same(a[i], b[i])) return false;
            return true;
        case json::value_t::object:
            if (a.size() != b.size()) return false;
            // json keeps object members sorted by key, so both iterators meet equal keys at the
            // same step. The size check above keeps jt from running past the end of b.
            for (auto it = a.begin(), jt = b.begin(); it != a.end(); ++it, ++jt)
                if (it.key() != jt.key() || !same(it.value(), jt.value())) return false;
            return true;
        default: return a == b;
    }
}

// What the one-pass reader gives agrees with nlohmann's reader: the same value, or nothing
// where nlohmann refuses the text.
::testing::AssertionResult agrees(const std::string& text) {
    const auto plain = read_plain_json(text, kDepth);
    // With exceptions off, a syntax error yields a discarded value instead of a throw, which is
    // what is_discarded() tests below.
    const json full = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!plain) return ::testing::AssertionSuccess();
    if (full.is_discarded()) return ::testing::AssertionFailure() << "read what nlohmann refuses: " << text;
    if (!same(*plain, full))
        return ::testing::AssertionFailure() << "read " << plain->dump() << " for " << full.dump() << ": " << text;
    return ::testing::AssertionSuccess();
}

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(PlainJson, ReadsWhatNlohmannReadsToTheKindOfEachNumber) {
    // Several numbers sit on a boundary. 18446744073709551615 is the largest unsigned 64-bit value
    // and -9223372036854775808 the smallest signed one; one step beyond either, nlohmann switches
    // to a double. 0.00001e310 has an exponent above a double's range but a finite value, 1e305,
    // and -0.0e99999999999 is still negative zero.
    const std::string texts[] = {
        "0", "-0", "7", "-7", "18446744073709551615", "18446744073709551616", "-9223372036854775808",
        "-9223372036854775809", "123456789012345678901234567890", "-123456789012345678901234567890", "1.5",
        "-0.0", "0e5", "1e5", "1E+5", "1e-5", "2.5E-3", "0.1", "2.2250738585072014e-308", "4.9e-324",
        "1.7976931348623157e308", "0.00001e310", "-0.0e99999999999", "123.456e-7",
        "true", "false", "null", R"("")", R"("plain text")",
        R"("q\"b\\/\b\f\n\r\t\u0001\u001f\u0000")", R"("\u00e9\u20AC\ud83d\ude00\uDBFF\uDFFF")",
        "[]", "{}", " \t\r\n[ 1 , 2 ]\n ", R"({"a":1,"a":{"b":2}})", R"({"b":1,"a":[true,null,{"":""}]})",
        R"([2,"CS-1-9","TransactionEvent",{"eventType":"Updated","seqNo":2,"evse":{"id":1,"connectorId":1},)"
        R"("meterValue":[{"timestamp":"2026-12-17T09:10:17.186Z","sampledValue":[{"value":2000.5}]}]}])",
        nested(kDepth),
    };
    for (const auto& text : texts) {
        const auto plain = read_plain_json(text, kDepth);
        // Must come before agrees(), which would let a refused text pass.
        ASSERT_TRUE(plain) << text;
        EXPECT_TRUE(agrees(text));
    }
    EXPECT_TRUE(read_plain_json(R"({"a":1,"a":2})", kDepth)->at("a") == 2);  // the later member wins
}

TEST(PlainJson, LeavesAnythingElseToTheFullReader) {
    // Each text must give an empty result, whether it is broken or merely outside what this reader
    // takes on. The 1 followed by 309 zeros is 1e309, above the largest double of about 1.8e308.
    const std::string texts[] = {
        // Not JSON.
        "", " ", "[1,]", "[,1]", R"({"a"})", R"({"a":})", R"({"a":1,})", R"({a:1})", "[01]", "[1.]", "[.5]",
        "[+1]", "[-]", "[1e]", "[1e+]", "[--1]", R"("\x")", R"("\u12")", R"("\u12G4")", R"("\ud800")",
        R"("\udc00")", R"("\ud800\u0041")", R"("\ud800x")", "\"a\x01\"", "\"a\nb\"", "\"open", "tru", "truex",
        "nul", "[1] [2]", "[1]x", "[true1]", "'a'", "[NaN]", "[Infinity]", "[1 2]", "{\"a\" 1}",
        // JSON, but not plain: nlohmann's reader takes it from here.
        "[\"\xc3\xa9\"]", "\xEF\xBB\xBF[1]", "[1e400]", "[-1e400]", "[1e-999999]", "[1" + std::string(309, '0') + "]",
        nested(kDepth + 1),
    };
    for (const auto& text : texts) EXPECT_FALSE(read_plain_json(text, kDepth)) << text;
}

// Random texts of every JSON kind, and the same texts with one byte changed, dropped or added.
class TextMaker {
public:
    // The caller gives the seed, so a failing run can be repeated with the same build.
    explicit TextMaker(std::uint32_t seed) : rng_(seed) {}

    std::string value(int depth = 0) {
        // Beyond depth 4 only cases 0 to 4 can be drawn, and those are scalars. This ends the
        // recursion: at most five containers nest, at depths 0 to 4.
        switch (pick(depth > 4 ? 5 : 7)) {
            case 0: return number();
            case 1: return string();
            case 2: return std::vector<std::string>{"true", "false", "null"}[pick(3)];
            case 3: return number();
            case 4: return string();
            case 5: {
                std::string out = "[" + space();
                for (int i = 0, n = pick(4); i < n; ++i) out += (i ? "," : "") + space() + value(depth + 1) + space();
                return out + "]";
            }
            default: {
                std::string out = "{" + space();
                for (int i = 0, n = pick(4); i < n; ++i)
                    out += (i ? "," : "") + space() + string() + space() + ":" + space() + value(depth + 1);
                return out + space() + "}";
            }
        }
    }

    // Replaces, removes or inserts one byte at a random position. Empty text can only grow, since
    // the first two cases skip it. A replacement may draw the byte already there and so leave the
    // text unchanged.
    std::string mutate(std::string text) {
        // Mostly bytes with a meaning in JSON, so that changes hit the grammar. \x01 is a control
        // character, illegal raw inside a string, and a lone \xc3 is an incomplete UTF-8 sequence.
        static constexpr std::string_view kBytes = "[]{},:\"\\-+.eE0123456789 tfnu\x01\x7f\xc3";
        const auto at = text.empty() ? 0 : static_cast<std::size_t>(pick(static_cast<int>(text.size())));
        const char byte = kBytes[pick(static_cast<int>(kBytes.size()))];
        switch (pick(3)) {
            case 0: if (!text.empty()) text[at] = byte; break;
            case 1: if (!text.empty()) text.erase(at, 1); break;
            default: text.insert(at, 1, byte); break;
        }
        return text;
    }

private:
    // Gives 0 to n - 1; n must be at least 1, or the distribution's range is invalid.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    std::string space() {
        static constexpr std::string_view kSpaces[] = {"", "", "", " ", "\n", "\t ", "\r\n"};
        return std::string(kSpaces[pick(7)]);
    }

    std::string digits(int min) {
        std::string out;
        for (int i = 0, n = min + pick(20); i < n; ++i) out += static_cast<char>('0' + pick(10));
        return out;
    }

    std::string number() {
        std::string out = pick(3) == 0 ? "-" : "";
        // A leading zero stands alone, because JSON forbids forms like 01. Otherwise there are 1
        // to 20 digits, enough to go past 64-bit integers.
        out += pick(4) == 0 ? "0" : std::string(1, static_cast<char>('1' + pick(9))) + digits(0);
        if (pick(2)) out += "." + digits(1);
        // Exponents stop at 279. With at most 20 integer digits the value stays below 1e299, and
        // the smallest non-zero one is about 1e-299, so nothing overflows or underflows a double.
        if (pick(3) == 0) out += std::string(pick(2) ? "e" : "E") + std::vector<std::string>{"", "+", "-"}[pick(3)] +
                                 std::to_string(pick(280));
        return out;
    }

    std::string string() {
        static constexpr std::string_view kPieces[] = {
            "a", "Z", " ", "0", "~", "\\\"", "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t", "\\u0000",
            "\\u00e9", "\\u20ac", "\\uD83D\\uDE00", "\\u001F", "transactionId", "Energy.Active.Import.Register"};
        std::string out = "\"";
        // Each piece is a complete escape or plain text, and the surrogate pair is a single piece,
        // so any sequence of pieces forms a valid string.
        for (int i = 0, n = pick(8); i < n; ++i) out += kPieces[pick(static_cast<int>(std::size(kPieces)))];
        return out + "\"";
    }

    std::mt19937 rng_;
};

TEST(PlainJson, AgreesWithNlohmannOnRandomTextsAndTheirMutations) {
    TextMaker maker(20261217);
    for (int i = 0; i < 20000; ++i) {
        const std::string text = maker.value();
        // Generated texts are plain (numbers stay within a double): all of them are read here.
        ASSERT_TRUE(read_plain_json(text, kDepth)) << text;
        ASSERT_TRUE(agrees(text));
        std::string changed = text;
        for (int k = 0; k < 3; ++k) {
            // Changes pile up over the three rounds, so the last text can differ from a valid one
            // in up to three places.
            changed = maker.mutate(std::move(changed));
            ASSERT_TRUE(agrees(changed));
        }
    }
}

}  // namespace plain_json_test
