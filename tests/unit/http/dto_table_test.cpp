// One field table per record: the body reader, the JSON writer and the OpenAPI schema made from
// it agree on names, order, presence and the reader's standard messages.
#include "interfaces/http/common/dto_table.hpp"

#include <gtest/gtest.h>

namespace h = velkora::http;
namespace dto = velkora::http::dto;
namespace json = velkora::shared::json;
namespace openapi = velkora::http::openapi;

namespace {

// Nested record of Sample, with its own table, so that reading, writing and error paths are also
// tested one level down.
struct Part {
    std::int32_t id = 0;
    static std::expected<Part, json::Error> from_json(const json::Value& value);
};

void to_json(h::Json& j, const Part& part);

// The initial values are the defaults of the table below: a body without `count` or `level` yields
// 7 and 1.
struct Sample {
    std::string name;
    std::uint32_t count = 7;
    std::optional<std::vector<std::string>> tags;
    std::optional<std::string> note;
    std::vector<Part> parts;
    std::int32_t level = 1;
};

// The table is found by overload on dto::Of<T>, a tag that carries only the type, so no Part has
// to exist to describe it.
constexpr auto describe(dto::Of<Part>) { return dto::record("Part", "", dto::required("id", &Part::id, dto::kInt32)); }

// Custom reader whose effect is visible in the output: a `level` of 3 is stored as 6. A default
// does not pass through it, so an absent `level` stays 1.
std::expected<std::int32_t, json::Error> doubled(const json::Value& v) {
    auto i = json::kStrictReader.integer<std::int32_t>(v);
    if (!i) return i;
    return *i * 2;
}

h::Json upper_case(const std::string& s) {
    std::string out = s;
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF, which a plain char may hold.
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

constexpr auto describe(dto::Of<Sample>) {
    using R = Sample;
    // `name` and `shout` share one member. `shout` is only written, so it takes no place in the
    // array form and is ignored in a body, even with a wrong type. When absent, `tags` is left out
    // of the output while `note` is written as null. A null `count` keeps its default, but a null
    // `level` is an error, since that row lacks null_keeps_default().
    return dto::record("Sample", "A sample.", dto::required("name", &R::name, dto::kString, "Its name."),
                       dto::required("shout", &R::name, dto::kString).writing(&upper_case).written_only(),
                       dto::defaulted("count", &R::count, dto::kUint32).null_keeps_default(),
                       dto::optional("tags", &R::tags, dto::array_of(dto::kString)),
                       dto::nullable("note", &R::note, dto::kString),
                       dto::defaulted("parts", &R::parts, dto::array_of(dto::ref("Part"))),
                       dto::defaulted("level", &R::level, dto::kInt32).reading(&doubled))
        .with_example(R"({"name":"a"})");
}

// Defined after describe(), whose deduced return type makes it unusable before its definition.
std::expected<Part, json::Error> Part::from_json(const json::Value& value) { return dto::read<Part>(value); }
void to_json(h::Json& j, const Part& part) { dto::write(j, part); }

// Reads a Sample and writes it back, so one string shows parsed values, applied defaults and
// output order, or else the error. `leading` limits how many body fields the array form covers;
// the default means all of them.
std::string read_text(std::string_view text, std::size_t leading = SIZE_MAX) {
    auto value = json::parse(text);
    if (!value) return value.error().text_with_path();
    auto sample = dto::read<Sample>(*value, leading);
    if (!sample) return sample.error().text_with_path();
    h::Json j;
    dto::write(j, *sample);
    return j.dump();
}

TEST(DtoTable, ReadsObjectsAndArraysOfTheBodyFieldsAndWritesInDeclarationOrder) {
    struct Case {
        std::string text;
        std::string outcome;  // the record written back, or the error text
        std::size_t leading = SIZE_MAX;
    };
    // The array form has six positions: name, count, tags, note, parts, level. ["d",3] is accepted
    // with `leading` 2, the rest taking defaults, but refused without it. Parts may mix both
    // forms, so [{"id":4},[5]] gives ids 4 and 5. Error paths name the nested element, as in
    // parts[1].
    const Case cases[] = {
        {R"({"name":"a"})", R"({"name":"a","shout":"A","count":7,"note":null,"parts":[],"level":1})"},
        {R"({"name":"a","count":null,"tags":null,"note":null,"other":1})",
         R"({"name":"a","shout":"A","count":7,"note":null,"parts":[],"level":1})"},
        {R"({"name":"b","count":2,"tags":["x"],"note":"n","parts":[{"id":4},[5]],"level":3})",
         R"({"name":"b","shout":"B","count":2,"tags":["x"],"note":"n","parts":[{"id":4},{"id":5}],"level":6})"},
        {R"(["c",null,["y"],"m",[],2])",
         R"({"name":"c","shout":"C","count":7,"tags":["y"],"note":"m","parts":[],"level":4})"},
        {R"(["d",3])", R"({"name":"d","shout":"D","count":3,"note":null,"parts":[],"level":1})", 2},
        {R"(["d",3])", "invalid length 2, expected struct Sample with 6 elements at line 1 column 1"},
        {R"({"count":1})", "missing field `name` at line 1 column 1"},
        {R"({"name":"a","count":-1})", "count: invalid value: integer `-1`, expected u32 at line 1 column 21"},
        {R"({"name":"a","tags":[1]})", "tags[0]: invalid type: integer `1`, expected a string at line 1 column 21"},
        {R"({"name":"a","parts":[{"id":1},{}]})", "parts[1]: missing field `id` at line 1 column 31"},
        {R"({"name":"a","parts":{}})", "parts: invalid type: map, expected a sequence at line 1 column 21"},
        {R"({"name":"a","level":null})", "level: invalid type: null, expected i32 at line 1 column 21"},
        {R"({"name":"a","shout":5})", R"({"name":"a","shout":"A","count":7,"note":null,"parts":[],"level":1})"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_text(c.text, c.leading), c.outcome) << c.text;
}

TEST(DtoTable, DocumentsEveryFieldWithItsPresence) {
    openapi::Document doc;
    // The schema of Sample refers to Part by name only, so Part is added to the document
    // separately.
    doc.schemas.emplace("Sample", dto::schema<Sample>());
    doc.schemas.emplace("Part", dto::schema<Part>());
    const auto written = h::Json::parse(openapi::to_json(doc));
    // `required` lists `name` and `shout`: the written-only field counts, while defaulted,
    // optional and nullable ones do not. Both `tags` and `note` admit null, although only `note`
    // is written as null. The properties come in alphabetical order, unlike the fields of a
    // written record.
    EXPECT_EQ(written["components"]["schemas"]["Sample"].dump(),
              R"j({"type":"object","description":"A sample.","required":["name","shout"],"properties":{)j"
              R"j("count":{"type":"integer","format":"int32","minimum":0},"level":{"type":"integer","format":"int32"},)j"
              R"j("name":{"type":"string","description":"Its name."},"note":{"type":["string","null"]},)j"
              R"j("parts":{"type":"array","items":{"$ref":"#/components/schemas/Part"}},"shout":{"type":"string"},)j"
              R"j("tags":{"type":["array","null"],"items":{"type":"string"}}},"example":{"name":"a"}})j");
    EXPECT_EQ(written["components"]["schemas"]["Part"].dump(),
              R"j({"type":"object","required":["id"],"properties":{"id":{"type":"integer","format":"int32"}}})j");
    // A component pairs the record's name with compose(), which yields the same description as the
    // table.
    const auto component = dto::component<Sample>();
    EXPECT_EQ(component.name, "Sample");
    EXPECT_EQ(component.compose().description, "A sample.");
}

}  // namespace
