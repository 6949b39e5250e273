// The writer's form rules and the filing of operations, on small documents.
#include "interfaces/http/openapi/model.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velkora::http::openapi {
namespace {

using Json = nlohmann::ordered_json;

// Parsing into the ordered type keeps the writer's member order, so comparisons of dump() text
// also check that order.
Json written(const Document& d) { return Json::parse(to_json(d)); }

// Makes the smallest document around a single component, so that a test sees the form of that
// schema and nothing else.
Document with_schema(std::string name, Schema schema) {
    Document d;
    d.title = "T";
    d.version = "1";
    d.schemas.emplace(std::move(name), std::move(schema));
    return d;
}

// Writes the schema as component X of a full document and cuts out its compact JSON, so the schema
// passes through the same writer as the served document.
std::string schema_json(Schema schema) { return written(with_schema("X", std::move(schema)))["components"]["schemas"]["X"].dump(); }

TEST(OpenApiWriter, WritesEachValueKindInItsForm) {
    struct Case {
        Schema schema;
        std::string json;
    };
    // nullable turns the type into a pair with "null", but leaves a $ref and an any schema as they
    // are, since neither has a type member to extend. Unsigned kinds use the signed format names
    // plus a minimum of 0. In descriptions, line breaks and quotes are escaped while the dash
    // stays plain UTF-8.
    const std::vector<Case> cases = {
        {string_schema(), R"({"type":"string"})"},
        {nullable(string_schema()), R"({"type":["string","null"]})"},
        {uint32_schema(), R"({"type":"integer","format":"int32","minimum":0})"},
        {nullable(uint64_schema()), R"({"type":["integer","null"],"format":"int64","minimum":0})"},
        {count_schema(), R"({"type":"integer","minimum":0})"},
        {double_schema(), R"({"type":"number","format":"double"})"},
        {nullable(date_time_schema()), R"({"type":["string","null"],"format":"date-time"})"},
        {nullable(array_of(ref("E"))).describe("Entries."),
         R"({"type":["array","null"],"items":{"$ref":"#/components/schemas/E"},"description":"Entries."})"},
        {nullable(ref("E")), R"({"$ref":"#/components/schemas/E"})"},
        {nullable(any_schema().describe("Anything.")), R"({"description":"Anything."})"},
        {int32_schema().describe("Line one.\nSays \"two\" — ok"),
         R"({"type":"integer","format":"int32","description":"Line one.\nSays \"two\" — ok"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(schema_json(c.schema), c.json);
}

TEST(OpenApiWriter, ObjectsSortPropertiesKeepRequiredOrderAndLeaveEmptyMembersOut) {
    // Properties come out in byte order: Beta, _under, a, alpha, zeta, because capitals precede
    // the underscore and that precedes lower-case letters. The required list keeps the declared
    // order zeta, _under, a. An optional property is left out of it and becomes nullable; a
    // defaulted one is left out but keeps its plain type. The example keeps its own member order.
    EXPECT_EQ(schema_json(object("Thing", {
                                              required("zeta", string_schema()),
                                              optional("alpha", int64_schema()),
                                              defaulted("Beta", boolean_schema()),
                                              required("_under", string_schema()),
                                              required("a", string_schema()),
                                          },
                                 R"({"zeta":"z","a":"x"})")),
              R"({"type":"object","description":"Thing","required":["zeta","_under","a"],"properties":{)"
              R"("Beta":{"type":"boolean"},"_under":{"type":"string"},"a":{"type":"string"},)"
              R"("alpha":{"type":["integer","null"],"format":"int64"},"zeta":{"type":"string"}},)"
              R"("example":{"zeta":"z","a":"x"}})");
    // An empty description, required list or property list is omitted instead of being written as
    // an empty member.
    EXPECT_EQ(schema_json(object({}, {optional("only", string_schema())})),
              R"({"type":"object","properties":{"only":{"type":["string","null"]}}})");
    EXPECT_EQ(schema_json(object({}, {})), R"({"type":"object"})");
}

// Fills in an operation with fixed tag and responses. The status codes are deliberately unsorted,
// 404 before 200 and 201, so the output shows whether the writer orders them.
Operation op(Method m, std::string path, std::string_view id) {
    Operation o;
    o.method = m;
    o.path = std::move(path);
    o.tag = "T";
    o.operation_id = id;
    o.responses = {{"404", "Missing", {}}, {"200", "Fine", envelope("Thing")}, {"201", "Made", {}}};
    o.security = Security::None;
    return o;
}

TEST(OpenApiWriter, FilesOperationsByPathAndSlotTheFirstOneStaying) {
    Document d;
    d.title = "T";
    d.version = "1";
    // Delete is filed before get and put, and /b after /b/{id}, so the order checked below can't
    // simply be the filing order.
    file_operation(d, op(Method::Delete, "/b/{id}", "remove"));
    file_operation(d, op(Method::Get, "/b/{id}", "read"));
    file_operation(d, op(Method::Get, "/b/{id}", "read_again"));  // same slot: dropped
    file_operation(d, op(Method::Post, "/b", "create"));
    file_operation(d, op(Method::Put, "/b/{id}", "replace"));
    auto paths = written(d)["paths"];
    std::vector<std::string> keys, slots;
    for (auto& [k, item] : paths.items()) keys.push_back(k);
    for (auto& [m, o] : paths["/b/{id}"].items()) slots.push_back(m + "=" + o["operationId"].get<std::string>());
    EXPECT_EQ(keys, (std::vector<std::string>{"/b", "/b/{id}"}));
    EXPECT_EQ(slots, (std::vector<std::string>{"get=read", "put=replace", "delete=remove"}));
    // The responses appear as 200, 201, 404. Those without a body have just a description, and
    // Security::None leaves no security member behind.
    EXPECT_EQ(paths["/b"]["post"].dump(),
              R"({"tags":["T"],"operationId":"create","responses":{"200":{"description":"Fine","content":)"
              R"({"application/json":{"schema":{"$ref":"#/components/schemas/ApiResponse_Thing"}}}},)"
              R"("201":{"description":"Made"},"404":{"description":"Missing"}}})");
}

TEST(OpenApiWriter, NamesBodiesByTheGenericRule) {
    // Expected names are built from a prefix and the payload: a list adds Vec_ after ApiResponse_,
    // while a plain named body has no prefix. Without a body the name is empty.
    EXPECT_EQ(component_name(named("UserDto")), "UserDto");
    EXPECT_EQ(component_name(envelope("String")), "ApiResponse_String");
    EXPECT_EQ(component_name(envelope_of_list("String")), "ApiResponse_Vec_String");
    EXPECT_EQ(component_name(envelope_of_list("ChargePointDto")), "ApiResponse_Vec_ChargePointDto");
    EXPECT_EQ(component_name(paginated("UserDto")), "PaginatedResponse_UserDto");
    EXPECT_EQ(component_name(no_body()), "");
}

}  // namespace
}  // namespace velkora::http::openapi
