/*
 * Assembles the API's OpenAPI document from the declared routes and the registered data types. A
 * Catalog first turns the documented routes into operations and indexes the schema builders by
 * name. build_document then files the operations by path and method, gathers the schemas they and
 * the registered types need by following references, and adds tags and security schemes.
 * Mismatched path parameters, unknown methods and unknown type names throw std::logic_error while
 * the document is being built.
 */
#include "interfaces/http/openapi/api_doc.hpp"

#include "interfaces/http/openapi/catalog.hpp"
#include "interfaces/http/router/api_routes.hpp"

#include <array>
#include <stdexcept>
#include <unordered_map>

#ifndef VELKORA_SUPPORT_EMAIL  // a build setting (cmake/openapi.cmake)
// Used only when the build defines no value. A replacement must be a string literal too, since the
// document keeps just a view of it.
#define VELKORA_SUPPORT_EMAIL "support@velkora.dev"
#endif

namespace velkora::http::openapi {

namespace {

// Fixed text shown to API clients: nothing derives it from the scope checks, so a new or renamed
// scope has to be entered here by hand.
constexpr std::string_view kApiKeyScopesText =
    "API key, also accepted as the whole Authorization value. Its scopes limit the routes it may call: "
    "charge_points, transactions, id_tags, analytics, monitoring, configuration and api_keys, each with :read for "
    "reads and :write for changes (write implies read); \"admin\" grants every route the owner's role allows; "
    "other keys get 403 \"Insufficient permissions\". A key with an empty scope list keeps the operator role and is "
    "not limited by scopes.";

// Copied into the document in this order. A route's tag has to match one of these names exactly to
// get its description, and nothing in the assembly checks that.
constexpr std::array kTags{
    Tag{"Health", "Server health check endpoints"},
    Tag{"Authentication", "User authentication: login (JWT), registration, password change"},
    Tag{"Users", "User management (admin)"},
    Tag{"API Keys", "API key management for programmatic access"},
    Tag{"IdTags", "RFID card and authorization token management (OCPP IdTag)"},
    Tag{"Charge Points", "Charge point CRUD operations"},
    Tag{"Connectors", "Charge point connector management"},
    Tag{"Monitoring", "Real-time monitoring: heartbeat statuses, connection stats"},
    Tag{"Commands", "OCPP 1.6 remote commands to charge points via WebSocket"},
    Tag{"Transactions", "Charging session (transaction) management"},
    Tag{"Reservations", "Connector/EVSE reservation management (ReserveNow / CancelReservation)"},
    Tag{"Analytics", "Dashboard analytics: summary, revenue, energy, peak hours, station uptime"},
    Tag{"WebSocket Notifications", "Real-time event notifications via WebSocket"},
};

// The comparison is exact and covers the four slots a path item has. Another method, such as
// PATCH, throws instead of being left out of the document unnoticed.
Method method_slot(const RouteInfo& route) {
    if (route.method == "GET") return Method::Get;
    if (route.method == "PUT") return Method::Put;
    if (route.method == "POST") return Method::Post;
    if (route.method == "DELETE") return Method::Delete;
    throw std::logic_error("undocumentable method " + std::string(route.method) + " " + std::string(route.path));
}

// The path's placeholders in order ("{*rest}" as "rest").
std::vector<std::string_view> placeholders(std::string_view path) {
    // For "/api/v1/users/{id}" the braces are at 14 and 17, so substr(15, 2) gives "id". The
    // results are views into the path, whose text must outlive them.
    std::vector<std::string_view> names;
    for (auto open = path.find('{'); open != std::string_view::npos; open = path.find('{', open + 1)) {
        auto close = path.find('}', open);
        auto name = path.substr(open + 1, close - open - 1);
        names.push_back(name.starts_with('*') ? name.substr(1) : name);
    }
    return names;
}

// A declared route's operation: its path parameters (one per placeholder, in order), then the
// parameters of its query records.
Operation operation_of(const RouteInfo& route) {
    const RouteDoc& doc = route.doc;
    Operation op{.method = method_slot(route),
                 .path = std::string(route.path),
                 .tag = doc.tag,
                 .operation_id = doc.operation_id,
                 .summary = doc.summary,
                 .description = doc.description,
                 .parameters = doc.path_params,
                 .request = doc.request.empty() ? no_body() : named(doc.request),
                 .responses = doc.responses,
                 .security = doc.security};
    // The names must agree in order as well as in spelling: for a path with {a} before {b},
    // documenting b before a throws. Query parameters have no placeholder and take no part in the
    // comparison.
    std::vector<std::string_view> documented;
    for (const auto& p : doc.path_params) documented.push_back(p.name);
    if (documented != placeholders(route.path))
        throw std::logic_error("path parameters of " + std::string(doc.operation_id) + " differ from " +
                               std::string(route.path));
    // Each entry is a function that returns a fresh list, so its parameters can be moved into the
    // operation.
    for (auto parameters : doc.query)
        for (auto& p : parameters()) op.parameters.push_back(std::move(p));
    return op;
}

// The lookup tables behind one assembly of the document. Type names are kept as views, so the text
// behind the registered components must outlive the catalog. Schemas are not stored: each compose
// call builds a new one.
struct Catalog {
    std::vector<Operation> operations;
    std::unordered_map<std::string_view, Schema (*)()> types;  // plain types by component name
    std::vector<std::string_view> type_order;                  // registration order

    Catalog() {
        // An empty operation id keeps a route out of the document, as with the documentation
        // routes, which are declared with an empty doc.
        for (const auto& route : api_routes())
            if (!route.doc.operation_id.empty()) operations.push_back(operation_of(route));
        // If a name is registered twice, emplace keeps the first builder while type_order lists
        // the name twice; both visits then compose with that first builder.
        for (const auto& c : api_components()) {
            types.emplace(c.name, c.compose);
            type_order.push_back(c.name);
        }
    }

    Schema compose(std::string_view name) const {
        // "String" marks a plain text payload. It is built in and needs no registered component.
        if (name == "String") return string_schema();
        auto found = types.find(name);
        // Every name here comes from the fixed tables; a missing one is a programming error.
        if (found == types.end()) throw std::logic_error("undocumented schema " + std::string(name));
        return found->second();
    }

    // Puts the payload's schema into its wrapper whole, not as a reference. EnvelopeOfList of X
    // becomes the response wrapper around an array of X; None gives an empty schema.
    Schema compose(const Body& body) const {
        switch (body.kind) {
            case Body::Kind::Envelope: return api_response_schema(compose(body.type));
            case Body::Kind::EnvelopeOfList: return api_response_schema(array_of(compose(body.type)));
            case Body::Kind::Paginated: return paginated_response_schema(compose(body.type));
            case Body::Kind::Named: return compose(body.type);
            case Body::Kind::None: break;
        }
        return {};
    }
};

using Pairs = std::vector<std::pair<std::string, Schema>>;

// Walks depth first through array items and properties and appends each reference it meets,
// repeats included. It does not open the referenced types; referenced() does that.
void collect_refs(const Schema& s, std::vector<std::string>& out) {
    if (!s.ref.empty()) out.push_back(s.ref);
    for (const auto& item : s.items) collect_refs(item, out);
    for (const auto& [_, p] : s.properties) collect_refs(p, out);
}

// The pairs of the types `schema` refers to by reference, each followed by its own.
void referenced(const Catalog& catalog, const Schema& schema, Pairs& out) {
    // If A refers to B and C, and B to C, the output for A is B, C, C. Nothing remembers the names
    // already visited, so the registered types must not refer to each other in a circle, or the
    // recursion would not end.
    std::vector<std::string> names;
    collect_refs(schema, names);
    for (const auto& name : names) {
        Schema target = catalog.compose(name);
        out.emplace_back(name, target);
        referenced(catalog, target, out);
    }
}

// Unlike referenced(), this puts the named type itself first, then whatever it refers to.
void named_with_refs(const Catalog& catalog, std::string_view name, Pairs& out) {
    Schema schema = catalog.compose(name);
    out.emplace_back(std::string(name), schema);
    referenced(catalog, schema, out);
}

void body_pairs(const Catalog& catalog, const Body& body, Pairs& out) {
    switch (body.kind) {
        case Body::Kind::None: return;
        case Body::Kind::Named: named_with_refs(catalog, body.type, out); return;
        case Body::Kind::Envelope:
        case Body::Kind::EnvelopeOfList:
        case Body::Kind::Paginated: {
            // Text has no component of its own, so envelope("String") contributes only
            // ApiResponse_String. For a type X without references, paginated("X") contributes X
            // and then PaginatedResponse_X.
            bool plain = body.type == "String";
            if (!plain) named_with_refs(catalog, body.type, out);
            out.emplace_back(component_name(body), catalog.compose(body));
            // This second walk adds no new names. It yields the repeats after the envelope that
            // operation_schema_names() promises in its order.
            if (!plain) referenced(catalog, catalog.compose(body.type), out);
            return;
        }
    }
}

// Takes each operation's request before its responses and removes no duplicates; the schema map of
// build_document does that later.
Pairs operation_pairs(const Catalog& catalog) {
    Pairs out;
    for (const auto& op : catalog.operations) {
        body_pairs(catalog, op.request, out);
        for (const auto& r : op.responses) body_pairs(catalog, r.body, out);
    }
    return out;
}

// The last schema written under a name wins, the opposite of file_operation, where the first
// operation stays.
void insert(std::map<std::string, Schema>& schemas, std::string name, Schema schema) {
    schemas.insert_or_assign(std::move(name), std::move(schema));
}

}  // namespace

Document build_document() {
    // Route and path mismatches throw here, before any part of the document is filled.
    Catalog catalog;
    Document doc;
    doc.title = "Velkora CSMS API";
    doc.description = "REST API for managing OCPP 1.6 Charge Points";
    doc.contact_name = "Velkora";
    doc.contact_email = VELKORA_SUPPORT_EMAIL;
    doc.version = "1.0.0";

    // Paths: the first operation filed under a (path, method) stays.
    for (const auto& op : catalog.operations) file_operation(doc, op);

    // Explicit registrations: each type after the types it refers to, plus the generic instances
    // that no operation's lister would otherwise need to name.
    for (auto name : catalog.type_order) {
        // The map sorts by name, so the order of insertion does not show in the document; it only
        // decides which schema is written last under a shared name.
        Pairs refs;
        Schema schema = catalog.compose(name);
        referenced(catalog, schema, refs);
        for (auto& [n, s] : refs) insert(doc.schemas, std::move(n), std::move(s));
        insert(doc.schemas, std::string(name), std::move(schema));
    }
    // The key comes from component_name, so paginated("UserDto") is stored as
    // PaginatedResponse_UserDto. The named types must be registered, or compose throws.
    for (const Body& generic : {envelope("String"), paginated("TransactionDto"), paginated("IdTagDto"),
                                paginated("UserDto")})
        insert(doc.schemas, component_name(generic), catalog.compose(generic));
    // Added by hand because no Body kind leads to this schema.
    insert(doc.schemas, "PaginationParams", pagination_params_schema());

    doc.tags.assign(kTags.begin(), kTags.end());

    // What the operations name; a repeated name carries an equal schema and replaces silently.
    for (auto& [name, schema] : operation_pairs(catalog)) insert(doc.schemas, std::move(name), std::move(schema));

    // The map keys are the names by which OpenAPI security requirements point at a scheme, so
    // renaming one means renaming it wherever an operation's security is written.
    doc.security_schemes.insert_or_assign(
        "bearer_auth", SecurityScheme{.type = "http", .scheme = "bearer", .bearer_format = "JWT",
                                      .description = "JWT Bearer token"});
    doc.security_schemes.insert_or_assign(
        "api_key", SecurityScheme{.type = "apiKey", .description = kApiKeyScopesText, .in = "header",
                                  .header_name = "X-API-Key"});
    return doc;
}

// Repeats the whole assembly on each call, so a caller that serves the text often should keep it,
// as documentation_state() does.
std::string document_json() { return to_json(build_document()); }

// Builds its own catalog and stops before the map, which would sort the names and drop the
// repeats.
std::vector<std::string> operation_schema_names() {
    Catalog catalog;
    std::vector<std::string> names;
    for (auto& [name, _] : operation_pairs(catalog)) names.push_back(std::move(name));
    return names;
}

}  // namespace velkora::http::openapi
