// Small readers of the station and id-tag endpoints: status words, defaulted body fields and
// numeric path segments.
#include "interfaces/http/common/body_record.hpp"
#include "interfaces/http/common/path_integer.hpp"
#include "interfaces/http/modules/id_tags/dto.hpp"

#include <gtest/gtest.h>

namespace h = velkora::http;
namespace json = velkora::shared::json;
using velkora::domain::IdTagStatus;

namespace {

// The whole text has to match once lower-cased. Nothing is trimmed, so a space at either end is
// enough for a refusal.
TEST(IdTagStatusWords, AnyLetterCaseNamesAStatusAndAnythingElseIsRefused) {
    struct Case {
        std::string text;
        std::optional<IdTagStatus> status;
    };
    const Case cases[] = {
        {"Accepted", IdTagStatus::Accepted},     {"BLOCKED", IdTagStatus::Blocked},
        {"expired", IdTagStatus::Expired},       {"InVaLiD", IdTagStatus::Invalid},
        {"CONCURRENTTX", IdTagStatus::ConcurrentTx}, {"concurrentTx", IdTagStatus::ConcurrentTx},
        {"", std::nullopt},                      {" Blocked", std::nullopt},
        {"Blocked ", std::nullopt},              {"pending", std::nullopt},
        // Full Unicode lower-casing: the Kelvin sign lowers to "k"; a dotted capital I matches nothing.
        {"BLOC\u212AED", IdTagStatus::Blocked},
        {"ACCEPTED\u0130", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = h::id_tags::parse_status(c.text);
        EXPECT_EQ(parsed.has_value(), c.status.has_value()) << c.text;
        // Both sides are checked first, so a row where only one of them holds a status fails above
        // instead of dereferencing an empty value.
        if (parsed && c.status) {
            EXPECT_EQ(*parsed, *c.status) << c.text;
        }
        if (!parsed) {
            // The refused text is quoted exactly as it was sent, not in its lower-cased form.
            EXPECT_TRUE(parsed.error().starts_with("unknown IdTag status '" + c.text + "'")) << parsed.error();
        }
    }
}

TEST(BodyRecordDefaults, AbsenceKeepsTheDefaultAndNullIsReadLikeAValue) {
    // Gives the number or the error text as one string, so a single comparison covers success and
    // failure alike.
    auto read = [](std::string_view text) -> std::string {
        auto value = json::parse(text);
        if (!value) return value.error().text_with_path();
        auto record = h::BodyRecord::open(*value, "R", {"n"});
        if (!record) return record.error().text_with_path();
        // The default is whatever n holds before the read: an absent member leaves the 7 in place.
        std::uint32_t n = 7;
        record->defaulted("n", h::read_u32, n);
        // The outcome of defaulted is not looked at here; a fault met while reading comes out of
        // finish in place of the record.
        auto done = record->finish(n);
        return done ? std::to_string(*done) : done.error().text_with_path();
    };
    EXPECT_EQ(read("{}"), "7");
    EXPECT_EQ(read(R"({"n":3})"), "3");
    EXPECT_TRUE(read(R"({"n":null})").starts_with("n: invalid type: null")) << read(R"({"n":null})");
    EXPECT_TRUE(read(R"({"n":-1})").starts_with("n: invalid value: integer `-1`, expected u32")) << read(R"({"n":-1})");
}

TEST(PathNumbers, OnlyDecimalDigitsWithinThirtyTwoBitsPass) {
    struct Case {
        std::string segment;
        std::optional<std::uint32_t> value;
    };
    // Leading zeros and one leading plus are accepted, so "007" is 7 and "+1" is 1. The value
    // 4294967296 is one above the 32-bit maximum, and spaces, fractions and empty segments are
    // refused.
    const Case cases[] = {
        {"0", 0u},     {"7", 7u},           {"4294967295", 4294967295u}, {"007", 7u},
        {"4294967296", std::nullopt}, {"-1", std::nullopt}, {"+1", 1u}, {"+-1", std::nullopt}, {" 1", std::nullopt},
        {"1a", std::nullopt},   {"", std::nullopt},  {"1.0", std::nullopt},
    };
    for (const auto& c : cases) {
        h::Request request;
        // The segment is stored by hand under the name that path_u32 looks up, so no route has to
        // be matched first.
        request.params.emplace_back("connector_id", c.segment);
        auto parsed = h::path_u32(request, "connector_id");
        EXPECT_EQ(parsed.has_value(), c.value.has_value()) << c.segment;
        if (parsed && c.value) {
            EXPECT_EQ(*parsed, *c.value);
        }
        if (!parsed) {
            EXPECT_EQ(parsed.error().status, 400u);
            EXPECT_EQ(parsed.error().body, "Invalid URL: Cannot parse `" + c.segment + "` to a `u32`");
        }
    }
}

}  // namespace
