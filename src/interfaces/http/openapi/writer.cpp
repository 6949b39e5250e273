// The one writer of the OpenAPI document. Every object is written with its members in a fixed
// order; every map is written in byte order of its keys; absent or empty members are left out.
#include "interfaces/http/openapi/model.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace velkora::http::openapi {

namespace {

using Json = nlohmann::ordered_json;

// Gives an empty view for Any, which has no name to write; write_schema tests for Any first, so
// that empty view never reaches the document.
std::string_view type_name(Type type) {
    switch (type) {
        case Type::Object: return "object";
        case Type::String: return "string";
        case Type::Integer: return "integer";
        case Type::Number: return "number";
        case Type::Boolean: return "boolean";
        case Type::Array: return "array";
        case Type::Any: break;
    }
    return {};
}

// Follows the same pattern as type_name: None yields an empty view, and the caller leaves the
// member out before asking.
std::string_view format_name(Format format) {
    switch (format) {
        case Format::Int32: return "int32";
        case Format::Int64: return "int64";
        case Format::Double: return "double";
        case Format::DateTime: return "date-time";
        case Format::None: break;
    }
    return {};
}

// Recurses through array items and object properties, so the nesting of the result follows the
// nesting of the Schema. The order of the assignments is the order of the output, because
// ordered_json keeps insertion order; moving a line here changes the document's text.
Json write_schema(const Schema& s) {
    Json out = Json::object();
    // A reference stands alone: returning here drops any description, nullable flag or other
    // member set beside the ref.
    if (!s.ref.empty()) {
        out["$ref"] = "#/components/schemas/" + s.ref;
        return out;
    }
    if (s.type != Type::Any) {
        // Nullability is part of the type: a nullable string becomes ["string","null"], a plain
        // one "string". With Any no type is written at all, so nullable has no effect there.
        if (s.nullable)
            out["type"] = Json::array({type_name(s.type), "null"});
        else
            out["type"] = type_name(s.type);
    }
    // The vector serves as an optional element schema; just its first entry is used.
    if (!s.items.empty()) out["items"] = write_schema(s.items.front());
    if (s.format != Format::None) out["format"] = format_name(s.format);
    if (!s.description.empty()) out["description"] = s.description;
    if (!s.required.empty()) out["required"] = s.required;
    if (!s.properties.empty()) {
        // Sorting pointers leaves the const Schema untouched and avoids copying whole subtrees.
        std::vector<const std::pair<std::string, Schema>*> sorted;
        for (const auto& p : s.properties) sorted.push_back(&p);
        // Stability matters for a repeated name: the equal entries keep their declared order,
        // which is what makes the later one win in the loop below.
        std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
        Json props = Json::object();
        for (const auto* p : sorted) props[p->first] = write_schema(p->second);  // a repeated name: last wins
        out["properties"] = std::move(props);
    }
    // The example is held as JSON text, so a string example must carry its own quotes. Text that
    // does not parse makes this throw, and the exception leaves to_json.
    if (!s.example.empty()) out["example"] = Json::parse(s.example);
    if (s.minimum) out["minimum"] = *s.minimum;
    return out;
}

// Bodies are never written inline: the result points at the component by name, so that component
// must also be among the document's schemas for the reference to resolve.
Json write_reference_content(const Body& body) {
    Json schema = write_schema(openapi::ref(component_name(body)));
    // A braced pair whose first element is a string becomes an object member, so this is an object
    // keyed by media type, not an array.
    return Json{{"application/json", Json{{"schema", std::move(schema)}}}};
}

// Each scheme gets its own list entry, which means either one is enough; putting both in one
// object would demand both. The inner empty arrays say that no scopes are needed. The names must
// match keys of the document's security schemes.
Json write_security(Security security) {
    Json list = Json::array();
    if (security == Security::Bearer || security == Security::BearerOrApiKey)
        list.push_back(Json{{"bearer_auth", Json::array()}});
    if (security == Security::BearerOrApiKey) list.push_back(Json{{"api_key", Json::array()}});
    return list;
}

Json write_operation(const Operation& op) {
    Json out = Json::object();
    out["tags"] = Json::array({op.tag});
    if (!op.summary.empty()) out["summary"] = op.summary;
    if (!op.description.empty()) out["description"] = op.description;
    out["operationId"] = op.operation_id;
    if (!op.parameters.empty()) {
        Json params = Json::array();
        for (const auto& p : op.parameters) {
            Json param = Json::object();
            param["name"] = p.name;
            param["in"] = p.in_path ? "path" : "query";
            if (!p.description.empty()) param["description"] = p.description;
            // Path parameters are written as required and query parameters as optional; the
            // declaration has no separate flag for it.
            param["required"] = p.in_path;
            param["schema"] = write_schema(p.schema);
            params.push_back(std::move(param));
        }
        out["parameters"] = std::move(params);
    }
    if (op.request.kind != Body::Kind::None)
        out["requestBody"] = Json{{"content", write_reference_content(op.request)}, {"required", true}};
    std::vector<const ResponseDoc*> responses;
    for (const auto& r : op.responses) responses.push_back(&r);
    // Responses may be declared in any order. Two with the same status keep their declared order,
    // so the later one replaces the earlier when both are stored under one key.
    std::stable_sort(responses.begin(), responses.end(), [](auto* a, auto* b) { return a->status < b->status; });
    Json resp = Json::object();
    for (const auto* r : responses) {
        Json one = Json{{"description", r->description}};
        if (r->body.kind != Body::Kind::None) one["content"] = write_reference_content(r->body);
        resp[std::string(r->status)] = std::move(one);
    }
    out["responses"] = std::move(resp);
    // An operation without security gets no member at all rather than an empty list.
    if (op.security != Security::None) out["security"] = write_security(op.security);
    return out;
}

// Just the type is unconditional, so one function serves schemes with different members, such as a
// bearer scheme with a format or a key sent in a named header.
Json write_security_scheme(const SecurityScheme& s) {
    Json out = Json::object();
    out["type"] = s.type;
    if (!s.scheme.empty()) out["scheme"] = s.scheme;
    if (!s.bearer_format.empty()) out["bearerFormat"] = s.bearer_format;
    if (!s.in.empty()) out["in"] = s.in;
    if (!s.header_name.empty()) out["name"] = s.header_name;
    if (!s.description.empty()) out["description"] = s.description;
    return out;
}

// Indexed in step with the slots of a path item: slot 0 is get, slot 3 is delete. A change to the
// slots' order or number must be made here too, since the loop in to_json is bounded by the slots
// and not by this array.
constexpr std::array<std::string_view, 4> kSlotNames{"get", "put", "post", "delete"};

}  // namespace

std::string to_json(const Document& d) {
    Json doc = Json::object();
    doc["openapi"] = "3.1.0";

    Json info = Json::object();
    info["title"] = d.title;
    if (!d.description.empty()) info["description"] = d.description;
    Json contact = Json::object();
    if (!d.contact_name.empty()) contact["name"] = d.contact_name;
    if (!d.contact_email.empty()) contact["email"] = d.contact_email;
    // The contact object is built first and attached only if a name or an email went into it.
    if (!contact.empty()) info["contact"] = std::move(contact);
    info["version"] = d.version;
    doc["info"] = std::move(info);

    Json paths = Json::object();
    // Nothing is sorted here: paths, and the schemas and security schemes below, come out in the
    // iteration order of their containers.
    for (const auto& [path, item] : d.paths) {
        Json methods = Json::object();
        for (std::size_t i = 0; i < item.slots.size(); ++i)
            if (item.slots[i]) methods[kSlotNames[i]] = write_operation(*item.slots[i]);
        paths[path] = std::move(methods);
    }
    doc["paths"] = std::move(paths);

    Json components = Json::object();
    if (!d.schemas.empty()) {
        Json schemas = Json::object();
        for (const auto& [name, schema] : d.schemas) schemas[name] = write_schema(schema);
        components["schemas"] = std::move(schemas);
    }
    if (!d.security_schemes.empty()) {
        Json schemes = Json::object();
        for (const auto& [name, scheme] : d.security_schemes) schemes[name] = write_security_scheme(scheme);
        components["securitySchemes"] = std::move(schemes);
    }
    // Written even when both parts are missing, as an empty object.
    doc["components"] = std::move(components);

    if (!d.tags.empty()) {
        Json tags = Json::array();
        for (const auto& t : d.tags) tags.push_back(Json{{"name", t.name}, {"description", t.description}});
        doc["tags"] = std::move(tags);
    }
    // Without an indent argument the text is compact, on one line. Strings must be valid UTF-8, or
    // dump throws.
    return doc.dump();
}

}  // namespace velkora::http::openapi
