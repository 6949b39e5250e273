/*
 * Tests how OCPP frames are read and written. A frame is a JSON array whose first element, 2, 3 or
 * 4, selects a call, a call result or a call error; parse returns the frame or an error with a
 * kind and a display text, and serialize writes the compact form. The tests fix the order of the
 * checks, the nesting limit, the treatment of numbers too large for a double, and the defaults for
 * sloppy call errors. The last two cover the decimal helpers, which write numbers with more digits
 * than a double's shortest form.
 */
#include "shared/ocpp/frame.hpp"
#include "shared/ocpp/decimal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using velkora::shared::OcppFrame;
using velkora::shared::OcppFrameError;
using json = nlohmann::json;

// When several things are wrong, the earliest check decides the error: valid JSON that is an
// array, not empty, numeric message type, known type, field count, then field types. [2,7] has
// both a numeric id and too few fields, and it is reported as NotEnoughFields.
TEST(OcppFrame, ParseFailuresInCheckOrder) {
    struct Case {
        std::string text;
        OcppFrameError::Kind kind;
        std::string display;  // empty: only the prefix is fixed
    };
    using K = OcppFrameError::Kind;
    // Only a plain unsigned integer counts as a message type, so 2.0, 2e0, -2 and even -0 are
    // refused. The limit is 64 bits: 18446744073709551615 is a number of unknown type, while one
    // more no longer fits and is reported as not a number. The minimum number of fields depends on
    // the type: 3 for a call result, 4 for the other two.
    const Case cases[] = {
        {"[]", K::EmptyArray, "Empty OCPP message array"},
        {"  [ ]\n", K::EmptyArray, "Empty OCPP message array"},
        {"{}", K::InvalidJson, ""},
        {"\"x\"", K::InvalidJson, ""},
        {R"([2,"a","Heartbeat",{}] x)", K::InvalidJson, ""},
        {R"([2,"a","Heartbeat",{})", K::InvalidJson, ""},
        {"", K::InvalidJson, ""},
        {"[2,\"a\xff\",\"Heartbeat\",{}]", K::InvalidJson, ""},
        {R"(["2","a","Heartbeat",{}])", K::MessageTypeNotNumber, "Message type is not a number"},
        {R"([2.0,"a","Heartbeat",{}])", K::MessageTypeNotNumber, "Message type is not a number"},
        {R"([2e0,"a","Heartbeat",{}])", K::MessageTypeNotNumber, "Message type is not a number"},
        {R"([-2,"a","Heartbeat",{}])", K::MessageTypeNotNumber, "Message type is not a number"},
        {R"([-0,"a","Heartbeat",{}])", K::MessageTypeNotNumber, "Message type is not a number"},
        {R"([18446744073709551616,"a"])", K::MessageTypeNotNumber, "Message type is not a number"},
        {R"([null])", K::MessageTypeNotNumber, "Message type is not a number"},
        {R"([5,"a",{}])", K::UnknownMessageType, "Unknown message type: 5"},
        {R"([0])", K::UnknownMessageType, "Unknown message type: 0"},
        {R"([18446744073709551615])", K::UnknownMessageType, "Unknown message type: 18446744073709551615"},
        {R"([2,"a","Heartbeat"])", K::NotEnoughFields, "Expected at least 4 fields, got 3"},
        {R"([3,"a"])", K::NotEnoughFields, "Expected at least 3 fields, got 2"},
        {R"([4,"a","x"])", K::NotEnoughFields, "Expected at least 4 fields, got 3"},
        {R"([2,7])", K::NotEnoughFields, "Expected at least 4 fields, got 2"},
        {R"([2,7,"Heartbeat",{}])", K::FieldTypeMismatch, "Field type mismatch: uniqueId must be a string"},
        {R"([3,null,{}])", K::FieldTypeMismatch, "Field type mismatch: uniqueId must be a string"},
        {R"([4,1,"x","y"])", K::FieldTypeMismatch, "Field type mismatch: uniqueId must be a string"},
        {R"([2,"a",7,{}])", K::FieldTypeMismatch, "Field type mismatch: action must be a string"},
    };
    for (const auto& c : cases) {
        auto r = OcppFrame::parse(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().kind, c.kind) << c.text << " -> " << r.error().display();
        if (c.display.empty()) {
            EXPECT_TRUE(r.error().display().starts_with("Invalid JSON: ")) << r.error().display();
            // The prefix is 14 characters long, so a longer text proves that some detail follows
            // it.
            EXPECT_GT(r.error().display().size(), 14u);
        } else {
            EXPECT_EQ(r.error().display(), c.display) << c.text;
            // Formatting the error with fmt must give the same text as display().
            EXPECT_EQ(fmt::format("{}", r.error()), c.display);
        }
    }
}

TEST(OcppFrame, InvalidJsonNamesThePosition) {
    // The stray brace stands on the second line, and the message must say so. Only the line is
    // checked, as the rest of the wording is left open.
    auto r = OcppFrame::parse("[2,\"a\",\n  }");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().display().find("line 2"), std::string::npos) << r.error().display();
    auto object = OcppFrame::parse("\n {}");
    ASSERT_FALSE(object);
    // Columns count from 1: the space is column 1 and the brace is column 2. Valid JSON that isn't
    // an array is reported with a position as well.
    EXPECT_EQ(object.error().display(), "Invalid JSON: invalid type: object, expected an array at line 2, column 2");
}

TEST(OcppFrame, NestingDeeperThanLimitIsRefused) {
    // Builds a frame whose deepest point is exactly depth arrays: the frame's own bracket is the
    // first level, and the inner run adds depth - 1 more.
    auto nested = [](int depth) {
        std::string inner = std::string(depth - 1, '[') + std::string(depth - 1, ']');
        return "[3,\"a\"," + inner + "]";
    };
    // 127 levels are the most that parse accepts. The string case below also has an escaped quote
    // after its 500 brackets, so a scanner that ended the string there would misread the rest.
    EXPECT_TRUE(OcppFrame::parse(nested(127)));
    auto r = OcppFrame::parse(nested(128));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, OcppFrameError::Kind::InvalidJson);
    // Brackets inside strings do not count.
    EXPECT_TRUE(OcppFrame::parse("[3,\"a\",\"" + std::string(500, '[') + "\\\"" + "\"]"));
}

TEST(OcppFrame, TooDeepNamesThePositionOfTheFirstBracketPastTheLimit) {
    // Line and column count bytes from 1, across line breaks, numbers and strings.
    const std::string text = "[2,\"a\nb\",12345,\n  " + std::string(200, '[');
    auto r = OcppFrame::parse(text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Invalid JSON: recursion limit exceeded at line 3, column 129");
    // Here the run starts at the first byte, so bracket 128 is also column 128.
    EXPECT_EQ(OcppFrame::nesting_error(std::string(130, '[')), "recursion limit exceeded at line 1, column 128");
}

TEST(OcppFrame, LongIntegersWithoutExponentOverflowLikeAnyOther) {
    const std::string huge = "1" + std::string(309, '0');   // 1e309
    const std::string large = "1" + std::string(307, '0');  // 1e307
    // The largest double is about 1.8e308, so the 310-digit number overflows to infinity with its
    // sign kept, while the 308-digit one stays finite. The frame is accepted either way.
    auto r = OcppFrame::parse(R"([2,"a","MeterValues",{"h":)" + huge + R"(,"n":-)" + huge + R"(,"l":)" + large + "}]");
    ASSERT_TRUE(r) << r.error().display();
    const auto& payload = r->call()->payload;
    EXPECT_EQ(payload["h"].get<double>(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(payload["n"].get<double>(), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isfinite(payload["l"].get<double>()));
}

TEST(OcppFrame, NumbersBeyondADoubleReadAsInfinityNotAsBrokenFrames) {
    struct Case {
        std::string number;
        double value;  // 0: finite, checked only for being finite
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The exponent alone doesn't decide. 123456789012e300 is about 1.2e311 and overflows although
    // 300 is in range, while 0.00001e310 is 1e305 and fits. A zero mantissa stays zero whatever
    // the exponent, and a tiny value such as 1e-999999 is finite.
    const Case cases[] = {
        {"1e999999", inf},       {"-1e999999", -inf},   {"1E+400", inf},     {"123456789012e300", inf},
        {"0.00001e310", 0},      {"1e-999999", 0},      {"1e308", 0},        {"0e999999", 0},
        {"-0.0e99999999999", 0}, {"1.7976931348623157e308", 0},
    };
    for (const auto& c : cases) {
        // The string that looks like a huge number and the empty string stand next to the real
        // number to show that only number tokens are affected.
        auto r = OcppFrame::parse(R"([2,"a","MeterValues",{"v":)" + c.number + R"(,"s":"1e999999","e":""}])");
        ASSERT_TRUE(r) << c.number << ": " << r.error().display();
        const auto& v = r->call()->payload["v"];
        ASSERT_TRUE(v.is_number_float()) << c.number;
        if (c.value == 0) {
            EXPECT_TRUE(std::isfinite(v.get<double>())) << c.number;
        } else {
            EXPECT_EQ(v.get<double>(), c.value) << c.number;
        }
        EXPECT_EQ(r->call()->payload["s"], "1e999999");  // text stays text
        EXPECT_EQ(r->call()->payload["e"], "");
    }
    // Malformed numbers stay malformed, with or without a huge exponent.
    for (std::string bad : {"1.5e999999.3", "01e999999", "1.e999999", "-e999999", "1e999999e1", "1e+-999999"}) {
        // Each of these breaks the JSON number grammar, for example with a leading zero or a
        // second exponent. Tolerating huge exponents must not let such text through.
        auto r = OcppFrame::parse(R"([2,"a","X",{"v":)" + bad + "}]");
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().kind, OcppFrameError::Kind::InvalidJson) << bad;
    }
    // In the message type or id position it is refused by those checks.
    EXPECT_EQ(OcppFrame::parse(R"([1e999999,"a","X",{}])").error().kind, OcppFrameError::Kind::MessageTypeNotNumber);
    EXPECT_EQ(OcppFrame::parse(R"([2,1e999999,"X",{}])").error().kind, OcppFrameError::Kind::FieldTypeMismatch);
    // An infinity is written as null.
    EXPECT_EQ(OcppFrame::parse(R"([3,"a",[1e999999]])")->serialize(), R"([3,"a",[null]])");
}

TEST(OcppFrame, ParsesEachVariant) {
    // Whitespace between tokens is allowed, and elements after the expected ones are ignored: the
    // fifth one is missing from the serialized text. Object keys come out sorted, so b and a swap
    // places.
    auto call = OcppFrame::parse(" \n[2, \"id-1\",\r\n\t\"Heartbeat\", {\"b\":1,\"a\":2.5}, \"extra\"]\n");
    ASSERT_TRUE(call);
    ASSERT_TRUE(call->call());
    EXPECT_EQ(call->call()->unique_id, "id-1");
    EXPECT_EQ(call->call()->action, "Heartbeat");
    EXPECT_EQ(call->unique_id(), "id-1");
    EXPECT_EQ(call->serialize(), R"([2,"id-1","Heartbeat",{"a":2.5,"b":1}])");

    // parse doesn't judge content: an empty id, an unfamiliar action and a null payload are all
    // accepted.
    auto empty_id = OcppFrame::parse(R"([2,"","Anything",null])");
    ASSERT_TRUE(empty_id && empty_id->call());
    EXPECT_EQ(empty_id->call()->payload, json(nullptr));

    // The payload of a result may be any JSON value, not just an object. The last row carries a
    // surplus fourth element, which is dropped.
    for (auto [text, payload] : {std::pair{R"([3,"a",[1,2]])", json::array({1, 2})},
                                 std::pair{R"([3,"a",null])", json(nullptr)},
                                 std::pair{R"([3,"a","s",4])", json("s")}}) {
        auto r = OcppFrame::parse(text);
        ASSERT_TRUE(r && r->call_result()) << text;
        EXPECT_EQ(r->call_result()->payload, payload);
    }
}

TEST(OcppFrame, CallErrorDefaultsAndDetails) {
    struct Case {
        const char* text;
        const char* code;
        const char* description;
        json details;
        const char* serialized;
    };
    // A code that isn't a string becomes InternalError, and a description that isn't a string
    // becomes empty. Details default to an empty object only when the fifth element is absent, as
    // in the first row; an explicit null in that place is kept, as in the second.
    const Case cases[] = {
        {R"([4,"a",null,null])", "InternalError", "", json::object(), R"([4,"a","InternalError","",{}])"},
        {R"([4,"a","NotImplemented","x",null])", "NotImplemented", "x", json(nullptr),
         R"([4,"a","NotImplemented","x",null])"},
        {R"([4,"a",5,{"d":1},{"k":"v"},"sixth"])", "InternalError", "", json{{"k", "v"}},
         R"([4,"a","InternalError","",{"k":"v"}])"},
    };
    for (const auto& c : cases) {
        auto r = OcppFrame::parse(c.text);
        ASSERT_TRUE(r && r->call_error()) << c.text;
        EXPECT_EQ(r->call_error()->error_code, c.code);
        EXPECT_EQ(r->call_error()->error_description, c.description);
        EXPECT_EQ(r->call_error()->error_details, c.details);
        // Serializing writes the filled-in defaults and always five elements, so a sloppy input
        // doesn't come back in its own form.
        EXPECT_EQ(r->serialize(), c.serialized);
    }
}

TEST(OcppFrame, SerializeIsCompactWithStandardEscaping) {
    OcppFrame result(OcppFrame::CallResult{"a", {{"status", "Accepted"}}});
    EXPECT_EQ(result.serialize(), R"([3,"a",{"status":"Accepted"}])");

    OcppFrame call(OcppFrame::Call{"CS-1", "DataTransfer",
                                   {{"data", "q\"b\\/\b\f\n\r\t\x01\x1f\xc3\xa9\xe2\x82\xac"}, {"n", 4000.0}}});
    EXPECT_EQ(call.serialize(),
              "[2,\"CS-1\",\"DataTransfer\",{\"data\":\"q\\\"b\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\xc3\xa9\xe2\x82\xac\","
              "\"n\":4000.0}]");

    // Details left out in code become an empty object, as they do in parsing.
    OcppFrame error(OcppFrame::CallError{"x", "GenericError", "boom"});
    EXPECT_EQ(error.serialize(), R"([4,"x","GenericError","boom",{}])");

    // Texts made in code may hold invalid UTF-8; serializing still succeeds.
    OcppFrame bad(OcppFrame::CallResult{"a", {{"s", "\xff"}}});
    // The bad byte is replaced by U+FFFD, which is ef bf bd in UTF-8. Reading is stricter: parse
    // refuses the same byte as invalid JSON.
    EXPECT_EQ(bad.serialize(), "[3,\"a\",{\"s\":\"\xef\xbf\xbd\"}]");
}

TEST(OcppFrame, SerializeParseRoundTrip) {
    // The last frame holds the numbers most easily damaged on the way: the largest unsigned 64-bit
    // value, a negative integer and a fraction.
    const OcppFrame frames[] = {
        OcppFrame::Call{"1", "BootNotification", {{"chargePointVendor", "V"}, {"chargePointModel", "M"}}},
        OcppFrame::CallResult{"2", {{"currentTime", "2025-03-01T10:00:00Z"}, {"interval", 300}}},
        OcppFrame::CallError{"3", "FormationViolation", "bad", {{"field", "idTag"}}},
        OcppFrame::CallResult{"4", {{"big", 18446744073709551615ull}, {"neg", -5}, {"f", 0.1}}},
    };
    for (const auto& f : frames) {
        auto back = OcppFrame::parse(f.serialize());
        ASSERT_TRUE(back) << f.serialize();
        // The comparison is by value: 300 is stored as signed when written in code and as unsigned
        // when parsed, and the JSON library treats the two as equal.
        EXPECT_EQ(*back, f);
        EXPECT_EQ(back->serialize(), f.serialize());
    }
}

TEST(OcppFrame, RawNumbersAreWrittenAsTheirLiteralAndLookAlikesStayAsTheyAre) {
    namespace ocpp = velkora::shared::ocpp;
    // A raw number keeps the digits it was given, where a double would print as 0.1. The ordinary
    // double and the numeric-looking string beside it check that neither is treated as raw.
    json payload = {{"list", json::array({ocpp::raw_number("0.1000000000000000055511151231"), 1.0})},
                    {"text", "0.5"},
                    {"nested", {{"v", ocpp::raw_number("-2.5")}}}};
    EXPECT_EQ(OcppFrame(OcppFrame::Call{"1", "A", payload}).serialize(),
              R"([2,"1","A",{"list":[0.1000000000000000055511151231,1.0],"nested":{"v":-2.5},"text":"0.5"}])");
    // Only the writer's own binary value is a raw number: parsed text never makes one.
    EXPECT_EQ(ocpp::raw_number_text(json::parse(R"("0.5")")), std::nullopt);
    // A binary value with another subtype isn't taken for a raw number, even though its byte is a
    // digit.
    EXPECT_EQ(ocpp::raw_number_text(json::binary({'1'}, 7)), std::nullopt);
    EXPECT_EQ(ocpp::raw_number_text(ocpp::raw_number("5")), std::optional<std::string_view>("5"));
}

TEST(OcppFrame, ExactDecimalsKeepTheDoublesDigitsUpToTheDecimalsLimits) {
    namespace ocpp = velkora::shared::ocpp;
    // The decimal has at most 28 fraction digits and a coefficient below 2^96, about 7.9e28.
    // 123456.789 therefore stops at 23 fraction digits: its 29-digit coefficient is about 1.2e28,
    // and a further digit would pass the limit. The value 1.5e-28 is rounded to 2 in the last
    // place, and 5e-29 to 0. Values too large to hold, such as 2^96 or an infinity, also give 0,
    // so a result of 0 doesn't prove that the input was small.
    const std::pair<double, const char*> rows[] = {
        {0.1, "0.1000000000000000055511151231"},
        {1.0 / 3.0, "0.3333333333333333148296162562"},
        {0.25, "0.25"},
        {-7.0, "-7"},
        {123456.789, "123456.78900000000430736690760"},  // the coefficient stays below 2^96
        {39614081257132168796771975168.0, "39614081257132168796771975168"},  // 2^95
        {79228162514264337593543950336.0, "0"},                              // 2^96
        {1e-20, "0.0000000000000000000100000000"},
        {5e-29, "0"},
        {1.5e-28, "0.0000000000000000000000000002"},
        {-std::numeric_limits<double>::infinity(), "0"},
    };
    for (const auto& [value, text] : rows) EXPECT_EQ(ocpp::exact_decimal_text(value), text) << value;
}
