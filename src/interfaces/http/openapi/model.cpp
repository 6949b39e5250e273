/*
 * Builds the schema, parameter and body values that the documentation tables are written in. The
 * small builders start from typed() and set only what differs; object() combines fields into a
 * record, and component_name() gives a body its key in the document. file_operation() places an
 * operation under its path.
 */
#include "interfaces/http/openapi/model.hpp"

namespace velkora::http::openapi {

namespace {

Schema typed(Type type, Format format = Format::None) {
    Schema s;
    s.type = type;
    s.format = format;
    return s;
}

Schema unsigned_typed(Format format) {
    Schema s = typed(Type::Integer, format);
    s.minimum = 0;
    return s;
}

}  // namespace

Schema string_schema() { return typed(Type::String); }
Schema boolean_schema() { return typed(Type::Boolean); }
Schema int32_schema() { return typed(Type::Integer, Format::Int32); }
Schema int64_schema() { return typed(Type::Integer, Format::Int64); }
Schema uint32_schema() { return unsigned_typed(Format::Int32); }
Schema uint64_schema() { return unsigned_typed(Format::Int64); }
Schema count_schema() { return unsigned_typed(Format::None); }
Schema double_schema() { return typed(Type::Number, Format::Double); }
Schema date_time_schema() { return typed(Type::String, Format::DateTime); }
Schema any_schema() { return {}; }

// The element sits in a vector because a Schema cannot hold another Schema by value; exactly one
// is stored.
Schema array_of(Schema item) {
    Schema s = typed(Type::Array);
    s.items.push_back(std::move(item));
    return s;
}

Schema ref(std::string_view component) {
    Schema s;
    s.ref = component;
    return s;
}

// A reference is written as "$ref" alone, and a free-form value has no type name to pair with
// "null", so the flag is left unset for both.
Schema nullable(Schema schema) {
    if (schema.ref.empty() && schema.type != Type::Any) schema.nullable = true;
    return schema;
}

// Required fields enter the required list, optional ones become nullable, and defaulted ones do
// neither. With required("a") and defaulted("b"), both are properties but only "a" is listed as
// required.
Schema object(std::string_view description, std::vector<Field> fields, std::string_view example_json) {
    Schema s = typed(Type::Object);
    s.description = description;
    for (auto& field : fields) {
        if (field.presence == Presence::Required)
            s.required.emplace_back(field.name);
        else if (field.presence == Presence::Optional)
            field.schema = nullable(std::move(field.schema));
        s.properties.emplace_back(std::string(field.name), std::move(field.schema));
    }
    s.example = example_json;
    return s;
}

// Bodies of the same kind and type share one name, hence one schema entry. None has an empty name,
// so callers skip it first, as body_pairs does.
std::string component_name(const Body& body) {
    std::string payload(body.type);
    switch (body.kind) {
        case Body::Kind::None: return {};
        case Body::Kind::Named: return payload;
        case Body::Kind::Envelope: return "ApiResponse_" + payload;
        case Body::Kind::EnvelopeOfList: return "ApiResponse_Vec_" + payload;
        case Body::Kind::Paginated: return "PaginatedResponse_" + payload;
    }
    return payload;
}

Parameter path_param(std::string_view name, std::string_view description, Schema schema) {
    return {name, true, description, std::move(schema)};
}

Parameter query_param(std::string_view name, std::string_view description, Schema schema) {
    return {name, false, description, std::move(schema)};
}

void file_operation(Document& document, Operation op) {
    // The enum value is the array index, so Method and the four slots must stay in step. The path
    // is used as the key before op is moved.
    auto& slot = document.paths[op.path].slots[static_cast<std::size_t>(op.method)];
    if (!slot) slot = std::move(op);
}

}  // namespace velkora::http::openapi
