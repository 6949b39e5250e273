/*
 * Parses small JSON texts into a two-field struct and compares the result, or the error text, with
 * a table of outcomes. Parsing, opening the record and finishing it can each fail, and all three
 * failures come back as one string, so good and bad input share one comparison.
 */
#include "interfaces/http/common/body_record.hpp"

#include <gtest/gtest.h>

namespace h = velkora::http;
namespace json = velkora::shared::json;

namespace {

struct Pair {
    std::string name;
    std::optional<std::int64_t> days;
};

std::expected<Pair, std::string> read_pair(std::string_view text) {
    auto value = json::parse(text);
    if (!value) return std::unexpected(value.error().text_with_path());
    // The order of these names is also the order of the array form: ["a",3] gives name "a" and
    // days 3.
    auto record = h::BodyRecord::open(*value, "Pair", {"name", "days"});
    if (!record) return std::unexpected(record.error().text_with_path());
    Pair out;
    // The field reads are not checked one by one; a missing or mistyped field surfaces as the
    // error of finish().
    record->required("name", h::read_string, out.name);
    record->optional("days", h::read_i64, out.days);
    auto done = record->finish(std::move(out));
    if (!done) return std::unexpected(done.error().text_with_path());
    return std::move(*done);
}

TEST(BodyRecord, ReadsObjectsAndArraysOfTheFieldsInOrder) {
    struct Case {
        std::string text;
        std::string outcome;  // "name/days" or the error text
    };
    // An object may leave `days` out, but an array must hold both elements, with null standing for
    // no days.
    const Case cases[] = {
        {R"({"name":"a","days":3})", "a/3"},
        {R"({"days":null,"name":"a","other":[1]})", "a/-"},
        {R"({"name":"a"})", "a/-"},
        {R"(["a",3])", "a/3"},
        {R"(["a",null])", "a/-"},
        {R"({"days":3})", "missing field `name` at line 1 column 1"},
        {R"(["a"])", "invalid length 1, expected struct Pair with 2 elements at line 1 column 1"},
        {R"(["a",1,2])", "invalid length 3, expected struct Pair with 2 elements at line 1 column 1"},
        {R"({"name":"a","days":1.5})", "days: invalid type: floating point `1.5`, expected i64 at line 1 column 20"},
        {R"([7,1])", "[0]: invalid type: integer `7`, expected a string at line 1 column 2"},
        {R"("text")", "invalid type: string \"text\", expected struct Pair at line 1 column 1"},
    };
    for (const auto& c : cases) {
        auto pair = read_pair(c.text);
        std::string got = pair ? pair->name + "/" + (pair->days ? std::to_string(*pair->days) : "-") : pair.error();
        EXPECT_EQ(got, c.outcome) << c.text;
    }
}

}  // namespace
