#pragma once
// The OpenAPI document model: plain values that the module documentation tables are written in.
// Holds no JSON library; `writer.cpp` turns a document into its one compact JSON form.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkora::http::openapi {

enum class Type : std::uint8_t { Any, Object, String, Integer, Number, Boolean, Array };
enum class Format : std::uint8_t { None, Int32, Int64, Double, DateTime };

// A schema proper, or a bare reference when `ref` is set (then only "$ref" is written).
struct Schema {
    std::string ref;  // component name
    Type type = Type::Any;
    bool nullable = false;  // written as the type list [type, "null"]
    std::vector<Schema> items;  // array element: empty or exactly one
    Format format = Format::None;
    std::string description;
    std::optional<std::int64_t> minimum;
    std::vector<std::string> required;                    // declaration order
    std::vector<std::pair<std::string, Schema>> properties;  // declaration order; written byte-sorted
    std::string example;  // compact JSON text of a whole-object example; empty when none

    // The same schema with its documentation text: `string_schema().describe("...")`.
    Schema describe(std::string_view text) && {
        description = text;
        return std::move(*this);
    }
};

// Property schemas by the kind of value a field holds.
Schema string_schema();
Schema boolean_schema();
Schema int32_schema();
Schema int64_schema();
Schema uint32_schema();     // int32, minimum 0
Schema uint64_schema();     // int64, minimum 0
Schema count_schema();      // machine-word count: minimum 0, no format
Schema double_schema();
Schema date_time_schema();
Schema any_schema();        // free-form JSON value
Schema array_of(Schema item);
Schema ref(std::string_view component);
// The same schema with its type written as [type, "null"] (a reference or free-form value stays).
Schema nullable(Schema schema);

// One property of an object schema: required unless optional (nullable) or defaulted.
enum class Presence : std::uint8_t { Required, Optional, Defaulted };
struct Field {
    std::string_view name;
    Schema schema;
    Presence presence = Presence::Required;
};
inline Field required(std::string_view name, Schema schema) { return {name, std::move(schema), Presence::Required}; }
inline Field optional(std::string_view name, Schema schema) { return {name, std::move(schema), Presence::Optional}; }
inline Field defaulted(std::string_view name, Schema schema) { return {name, std::move(schema), Presence::Defaulted}; }

// An object schema from its fields in declaration order (optional fields become nullable).
Schema object(std::string_view description, std::vector<Field> fields, std::string_view example_json = {});

// A documented data type: its component name and its schema builder.
struct Component {
    std::string_view name;
    Schema (*compose)();
};

// What a response or request body holds.
struct Body {
    enum class Kind : std::uint8_t { None, Named, Envelope, EnvelopeOfList, Paginated };
    Kind kind = Kind::None;
    std::string_view type;  // component name of the payload or element; "String" for text
};
inline constexpr Body no_body() { return {}; }
inline constexpr Body named(std::string_view t) { return {Body::Kind::Named, t}; }
inline constexpr Body envelope(std::string_view t) { return {Body::Kind::Envelope, t}; }
inline constexpr Body envelope_of_list(std::string_view t) { return {Body::Kind::EnvelopeOfList, t}; }
inline constexpr Body paginated(std::string_view t) { return {Body::Kind::Paginated, t}; }

// Component name of a body: "HealthResponse", "ApiResponse_X", "ApiResponse_Vec_X", "PaginatedResponse_X".
std::string component_name(const Body& body);

struct Parameter {
    std::string_view name;
    bool in_path = true;  // "path", else "query"
    std::string_view description;
    Schema schema;
};
Parameter path_param(std::string_view name, std::string_view description, Schema schema = string_schema());
Parameter query_param(std::string_view name, std::string_view description, Schema schema);

struct ResponseDoc {
    std::string_view status;  // "200"
    std::string_view description;
    Body body;
};

enum class Security : std::uint8_t { None, Bearer, BearerOrApiKey };
enum class Method : std::uint8_t { Get, Put, Post, Delete };  // slot order in a path item

// One documented REST operation, with the registration (method, path, tag) it is filed under.
struct Operation {
    Method method = Method::Get;
    std::string path;
    std::string_view tag;
    std::string_view operation_id;
    std::string_view summary;
    std::string_view description;
    std::vector<Parameter> parameters;
    Body request;  // Named or None
    std::vector<ResponseDoc> responses;
    Security security = Security::BearerOrApiKey;
};

// Operations by method slot ("get", "put", "post", "delete"); the first filed in a slot stays.
struct PathItem {
    std::array<std::optional<Operation>, 4> slots;
};

struct Tag {
    std::string_view name;
    std::string_view description;
};

struct SecurityScheme {
    std::string_view type;  // "http" or "apiKey"
    std::string_view scheme{};
    std::string_view bearer_format{};
    std::string_view description;
    std::string_view in{};
    std::string_view header_name{};
};

// std::map over std::string orders keys byte by byte, as every map of the document is written.
struct Document {
    std::string_view title;
    std::string_view description;
    std::string_view contact_name;
    std::string_view contact_email;
    std::string_view version;
    std::map<std::string, PathItem> paths;
    std::map<std::string, Schema> schemas;
    std::map<std::string, SecurityScheme> security_schemes;
    std::vector<Tag> tags;
};

// Files `op` under its path and method slot. The first operation filed in a slot stays; a later
// one for the same path and method is dropped without a word.
void file_operation(Document& document, Operation op);

// The document as compact JSON: fixed records in their member order, maps byte-sorted,
// absent and empty members left out, UTF-8 written as is.
std::string to_json(const Document& document);

}  // namespace velkora::http::openapi
