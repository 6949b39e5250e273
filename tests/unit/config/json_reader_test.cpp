/*
 * Tests the shared JSON layer in three parts: parsing text into values, reading values as typed
 * data, and quoting strings for output. The parser keeps number literals, member order and source
 * positions, and the readers use the literals and positions to build their messages. Two
 * ready-made readers are compared: the strict one tells integers from floating point and quotes
 * the value, the generic one says no more than that it is a number. Errors collect a path as they
 * pass outwards through fields and elements.
 */
#include "shared/json/read.hpp"
#include "shared/json/value.hpp"
#include "shared/json/write.hpp"

#include <gtest/gtest.h>

namespace json = velkora::shared::json;

namespace {

// With default options a repeated member is an error. The value is moved out on success, and a
// failed parse yields a default value after the failure has been recorded.
json::Value parse_ok(std::string_view text, json::ParseOptions options = {}) {
    auto v = json::parse(text, options);
    EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error().text());
    return v ? std::move(*v) : json::Value{};
}

}  // namespace

TEST(JsonParse, KeepsLiteralsOrderAndPositions) {
    // The members are deliberately not in alphabetical order, so document order and name order can
    // be told apart below.
    auto v = parse_ok("{\n  \"b\": 1.50,\n  \"a\": [true, null, \"x\\u00e9\\ud83d\\ude00\"],\n  \"n\": -0\n}");
    ASSERT_TRUE(v.is_object());
    const auto& members = v.as_object();
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].name, "b");
    // Lines and columns count from 1. The name's position is its opening quote, at column 3 after
    // two blanks, and the value 1.50 starts at column 8.
    EXPECT_EQ(members[0].name_position, (json::Position{2, 3}));
    // The literal is kept as written, so the trailing zero survives and 1.50 still counts as a
    // non-integer.
    EXPECT_EQ(members[0].value.as_number().literal, "1.50");
    EXPECT_FALSE(members[0].value.as_number().is_integer());
    EXPECT_EQ(members[0].value.position(), (json::Position{2, 8}));
    const auto& array = members[1].value.as_array();
    EXPECT_TRUE(array[0].as_bool());
    EXPECT_TRUE(array[1].is_null());
    EXPECT_EQ(array[2].as_string(), "x\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(array[2].position(), (json::Position{3, 21}));
    EXPECT_EQ(v.find("n")->as_number().literal, "-0");

    // Gives a sorted view: a, b, n here, against b, a, n in the document.
    auto sorted = v.members_by_name();
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted[0]->name, "a");
    EXPECT_EQ(sorted[2]->name, "n");
}

TEST(JsonParse, SyntaxErrorsNameTheProblemAndPlace) {
    struct Case {
        const char* text;
        const char* error;
    };
    // A premature end is reported one column past the last character, so the three blanks give
    // column 4. Other errors point at the offending place: a trailing comma at the closing bracket
    // after it, a bad hex digit at that digit, a duplicate at its second name. In the invalid
    // UTF-8 row, C3 needs a continuation byte and 28 is not one.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 1"},
        {"   ", "EOF while parsing a value at line 1 column 4"},
        {"{", "EOF while parsing an object at line 1 column 2"},
        {"[1,", "EOF while parsing a list at line 1 column 4"},
        {"\"abc", "EOF while parsing a string at line 1 column 5"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"tru", "EOF while parsing a value at line 1 column 4"},
        {"trux", "expected ident at line 1 column 4"},
        {"@", "expected value at line 1 column 1"},
        {"01", "invalid number at line 1 column 2"},
        {"-x", "invalid number at line 1 column 2"},
        {"1.e3", "invalid number at line 1 column 3"},
        {"1e+", "EOF while parsing a value at line 1 column 4"},
        {"\"a\\qb\"", "invalid escape at line 1 column 4"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        {"\"\\udc00\"", "invalid unicode code point at line 1 column 4"},
        {"\"\\ud800x\"", "lone leading surrogate in hex escape at line 1 column 8"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\xC3\x28\"", "invalid unicode code point at line 1 column 2"},
        {"{\n\"a\": 1,\n\"a\": 2}", "duplicate field `a` at line 3 column 1"},
    };
    for (const auto& c : cases) {
        auto v = json::parse(c.text);
        // Must be fatal, since the next line reads the error, which exists only when parsing
        // failed.
        ASSERT_FALSE(v.has_value()) << c.text;
        EXPECT_EQ(v.error().text(), c.error) << c.text;
    }
}

TEST(JsonParse, DuplicatesCanKeepTheLaterValueAndDepthIsLimited) {
    auto v = parse_ok(R"({"a":1,"b":2,"a":3})", {.duplicates = json::DuplicateKeys::last_wins});
    // The repeated name replaces the earlier value and adds no third member.
    ASSERT_EQ(v.as_object().size(), 2u);
    EXPECT_EQ(v.find("a")->as_number().literal, "3");

    // Duplicate detection also holds for objects big enough to be indexed.
    std::string big = "{";
    for (int i = 0; i < 40; ++i) big += "\"k" + std::to_string(i) + "\":0,";
    // The loop leaves a trailing comma after k39, so this last member both completes the object
    // and repeats k7.
    big += "\"k7\":1}";
    auto dup = json::parse(big);
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().message, "duplicate field `k7`");

    // 128 open arrays are allowed; the 129th bracket crosses the limit and is the place reported.
    EXPECT_TRUE(json::parse(std::string(128, '[') + std::string(128, ']')));
    auto deep = json::parse(std::string(129, '[') + std::string(129, ']'));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().text(), "recursion limit exceeded at line 1 column 129");
}

TEST(JsonRead, IntegerWidthsWithStrictWording) {
    const json::Reader& r = json::kStrictReader;
    struct Case {
        const char* literal;
        const char* u16;  // expected error, or nullptr when it reads
        const char* i32;
    };
    // Each literal is read at both widths because the answers can differ: 65536 overflows u16 but
    // fits i32. A fraction or exponent is a type error even when the value is whole, and 8.08e3 is
    // shown as 8080.0. An integer beyond 64 bits is still reported as an integer, with all its
    // digits.
    const Case cases[] = {
        {"0", nullptr, nullptr},
        {"65535", nullptr, nullptr},
        {"65536", "invalid value: integer `65536`, expected u16", nullptr},
        {"-1", "invalid value: integer `-1`, expected u16", nullptr},
        {"2147483648", "invalid value: integer `2147483648`, expected u16",
         "invalid value: integer `2147483648`, expected i32"},
        {"-2147483648", "invalid value: integer `-2147483648`, expected u16", nullptr},
        {"8080.0", "invalid type: floating point `8080.0`, expected u16",
         "invalid type: floating point `8080.0`, expected i32"},
        {"8.08e3", "invalid type: floating point `8080.0`, expected u16",
         "invalid type: floating point `8080.0`, expected i32"},
        {"99999999999999999999", "invalid value: integer `99999999999999999999`, expected u16",
         "invalid value: integer `99999999999999999999`, expected i32"},
    };
    for (const auto& c : cases) {
        auto v = json::Value::number(c.literal);
        auto u = r.integer<std::uint16_t>(v);
        auto s = r.integer<std::int32_t>(v);
        if (c.u16 == nullptr) {
            EXPECT_TRUE(u) << c.literal;
        } else {
            ASSERT_FALSE(u) << c.literal;
            EXPECT_EQ(u.error().message, c.u16);
        }
        if (c.i32 == nullptr) {
            EXPECT_TRUE(s) << c.literal;
        } else {
            ASSERT_FALSE(s) << c.literal;
            EXPECT_EQ(s.error().message, c.i32);
        }
    }
    // The outermost 64-bit values must read exactly, without an overflow on the way.
    EXPECT_EQ(*r.integer<std::uint64_t>(json::Value::number("18446744073709551615")), UINT64_MAX);
    EXPECT_EQ(*r.integer<std::int64_t>(json::Value::number("-9223372036854775808")), INT64_MIN);
    EXPECT_EQ(r.integer<std::uint32_t>(json::Value::string("5")).error().message,
              "invalid type: string \"5\", expected u32");
}

TEST(JsonRead, GenericWordingForValuesWithoutNumberKinds) {
    const json::Reader& r = json::kGenericReader;
    // Out of range, negative, negative zero, fraction and exponent all collapse into one message
    // here, where the strict reader explains the first two and the fraction and exponent
    // separately.
    for (const char* literal : {"65536", "-1", "-0", "8080.0", "1e3"}) {
        auto u = r.integer<std::uint16_t>(json::Value::number(literal));
        ASSERT_FALSE(u) << literal;
        EXPECT_EQ(u.error().message, "invalid number") << literal;
    }
    EXPECT_EQ(*r.integer<std::int32_t>(json::Value::number("-5")), -5);
    EXPECT_EQ(r.boolean(json::Value::number("1")).error().message, "invalid type: number, expected a boolean");
}

TEST(JsonRead, DescriptionsHelpersAndPaths) {
    const json::Reader& r = json::kStrictReader;
    EXPECT_EQ(r.string(json::Value::null()).error().message, "invalid type: null, expected a string");
    EXPECT_EQ(r.string(json::Value::boolean(true)).error().message,
              "invalid type: boolean `true`, expected a string");
    // The quoted string is escaped again in the message, so line breaks in a value cannot split
    // it.
    EXPECT_EQ(r.boolean(json::Value::string("a\"b\\c\td\re\nf")).error().message,
              R"(invalid type: string "a\"b\\c\td\re\nf", expected a boolean)");
    EXPECT_EQ(r.strings(json::Value::object({})).error().message, "invalid type: map, expected a sequence");
    EXPECT_EQ(r.object(json::Value::array({}), "struct X").error().message,
              "invalid type: sequence, expected struct X");

    auto doc = parse_ok("{\"kind\": \"big\", \"tags\": [\"a\", 2]}");
    constexpr std::string_view kinds[] = {"small", "medium", "large"};
    // The member name goes into the error's path, while the position is that of the value, here
    // the quote before big at column 10. With three variants the wording is "expected one of"; the
    // two-variant driver in the configuration tests reads "a or b".
    auto kind = r.field(doc, "kind", [&](const json::Value& v) { return r.variant(v, kinds); });
    ASSERT_FALSE(kind);
    EXPECT_EQ(kind.error().text_with_path(),
              "kind: unknown variant `big`, expected one of `small`, `medium`, `large` at line 1 column 10");
    auto tags = r.field(doc, "tags", [&](const json::Value& v) { return r.strings(v); });
    ASSERT_FALSE(tags);
    // The path gains the zero-based index of the bad element, 1, and the position is that of the
    // element and not of the list.
    EXPECT_EQ(tags.error().text_with_path(), "tags[1]: invalid type: integer `2`, expected a string at line 1 column 31");
    auto absent = r.field(doc, "none", [&](const json::Value& v) { return r.string(v); });
    // An absent member is a success holding an empty optional, so a caller can tell it from a
    // value that failed to read.
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->has_value());
    // A missing member has no position of its own, so the error takes that of the enclosing
    // object.
    EXPECT_EQ(r.required(doc, "id").error().text(), "missing field `id` at line 1 column 1");

    json::Error nested{"m", {}, {}};
    // Steps are added from the innermost outwards, each placed in front of the path so far: name,
    // then [3].name, then items[3].name, then body.items[3].name.
    nested.in_field("name").in_element(3).in_field("items").in_field("body");
    EXPECT_EQ(nested.path, "body.items[3].name");
}

TEST(JsonWrite, QuotesLikeTheExchangeFormRequires) {
    std::string out;
    json::append_quoted(out, "a\"b\\c/\b\t\n\f\r\x1b\x01 é");
    EXPECT_EQ(out, "\"a\\\"b\\\\c/\\b\\t\\n\\f\\r\\u001b\\u0001 é\"");
}
