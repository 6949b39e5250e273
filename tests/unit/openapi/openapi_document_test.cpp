// The served OpenAPI document: what it files for the routes, and that its parts fit together.
// Its content is pinned once, by the checked-in bytes (openapi_document.json).
#include "interfaces/http/openapi/api_doc.hpp"
#include "interfaces/http/openapi/catalog.hpp"
#include "interfaces/http/router/api_routes.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace velkora::http::openapi {
namespace {

using Json = nlohmann::ordered_json;  // keeps the served member order

// Built on first use and then shared by the tests, so they all look at the same bytes. A second
// build is made only where two builds are compared.
const std::string& served() {
    static const std::string text = document_json();
    return text;
}

// Parsed once from the shared text. It is const so that a lookup with operator[] can't insert a
// key and change what later tests see.
const Json& doc() {
    static const Json parsed = Json::parse(served());
    return parsed;
}

// The declared routes the document files operations for (those that name an operation id).
std::vector<RouteInfo> documented_routes() {
    std::vector<RouteInfo> out;
    for (auto& route : api_routes())
        if (!route.doc.operation_id.empty()) out.push_back(std::move(route));
    return out;
}

// Route methods are declared in another letter case than the document's path items use, so they
// are lowered before lookup. The cast to unsigned char matters because std::tolower is undefined
// for negative char values.
std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Every tag an operation is filed under is listed once, and every security requirement names a
// declared scheme.
TEST(OpenApiDocument, OperationsUseTheListedTagsAndDeclaredSecuritySchemes) {
    // insert reports false for a name already present, which is how a tag listed twice is caught.
    std::set<std::string> tags;
    for (const auto& tag : doc()["tags"]) EXPECT_TRUE(tags.insert(tag["name"].get<std::string>()).second) << tag;
    const auto& schemes = doc()["components"]["securitySchemes"];
    ASSERT_FALSE(schemes.empty());
    std::set<std::string> used_tags, used_schemes;
    for (auto& [path, item] : doc()["paths"].items()) {
        for (auto& [method, op] : item.items()) {
            SCOPED_TRACE(method + " " + path);
            for (const auto& tag : op["tags"]) {
                EXPECT_TRUE(tags.contains(tag.get<std::string>())) << tag;
                used_tags.insert(tag.get<std::string>());
            }
            // An operation open to callers without credentials has no security member at all, so
            // there is nothing to check.
            if (!op.contains("security")) continue;
            for (const auto& requirement : op["security"]) {
                for (auto& [scheme, _] : requirement.items()) {
                    EXPECT_TRUE(schemes.contains(scheme)) << scheme;
                    used_schemes.insert(scheme);
                }
            }
        }
    }
    // Each used scheme was checked above to be a declared one, so equal sizes are enough to show
    // that none is left unused.
    EXPECT_EQ(used_schemes.size(), schemes.size()) << "every declared scheme is used";
    EXPECT_FALSE(used_tags.empty());
}

TEST(OpenApiDocument, EveryRegistrationIsFiledUnderItsPathMethodTagAndSecurity) {
    const auto registrations = documented_routes();
    ASSERT_FALSE(registrations.empty());
    // The set drops the repeats that arise when one path has several methods, and sorts by bytes,
    // which gives the order expected of the served paths below.
    std::set<std::string> paths;
    for (const auto& r : registrations) {
        SCOPED_TRACE(std::string(r.doc.operation_id));
        paths.emplace(r.path);
        const auto& item = doc()["paths"][std::string(r.path)];
        // Fatal, because the next line reads this member and must not do so when it is absent.
        ASSERT_TRUE(item.contains(lower(r.method)));
        const auto& op = item[lower(r.method)];
        // Member order survives parsing here, so the first key tells what was written first.
        EXPECT_EQ(op.begin().key(), "tags");
        EXPECT_EQ(op["tags"], Json::array({r.doc.tag}));
        EXPECT_EQ(op["operationId"], r.doc.operation_id);
        // In OpenAPI the entries of the security array are alternatives. Bearer and API key
        // therefore stand in two objects; a single object holding both would demand both at once.
        switch (r.doc.security) {
            case Security::None: EXPECT_FALSE(op.contains("security")); break;
            case Security::Bearer: EXPECT_EQ(op["security"].dump(), R"j([{"bearer_auth":[]}])j"); break;
            case Security::BearerOrApiKey:
                EXPECT_EQ(op["security"].dump(), R"j([{"bearer_auth":[]},{"api_key":[]}])j");
                break;
        }
    }

    // Nothing else is in the document: the table's paths in byte order, its operations one to one
    // (each once), slots get/put/post/delete.
    std::set<std::string> tabled;
    // Method and path together form the key, as in "get /health". A duplicate would shrink the set
    // below the number of registrations.
    for (const auto& r : registrations) tabled.insert(lower(r.method) + " " + std::string(r.path));
    EXPECT_EQ(tabled.size(), registrations.size()) << "a registration is declared twice";
    std::vector<std::string> served_paths;
    std::set<std::string> served_operations;
    std::size_t operations = 0;
    std::set<std::string> ids;
    for (auto& [path, item] : doc()["paths"].items()) {
        served_paths.push_back(path);
        std::vector<std::string> slots;
        for (auto& [method, op] : item.items()) {
            slots.push_back(method);
            ++operations;
            served_operations.insert(method + " " + path);
            ids.insert(op["operationId"].get<std::string>());
        }
        // Rebuilds the slots in the fixed order from those present, so a path with delete and get
        // must be served as get, delete. A method outside the four would appear in slots but not
        // here, and fail too.
        std::vector<std::string> ordered;
        for (auto m : {"get", "put", "post", "delete"})
            if (item.contains(m)) ordered.emplace_back(m);
        EXPECT_EQ(slots, ordered) << path;
    }
    EXPECT_EQ(served_paths, std::vector<std::string>(paths.begin(), paths.end()));
    // Equal sets alone would not show an operation filed twice, so the count is compared as well.
    EXPECT_EQ(served_operations, tabled);
    EXPECT_EQ(operations, registrations.size());
    EXPECT_EQ(ids.size(), operations) << "operation ids are unique";
    EXPECT_EQ(served_paths.back(), "/health");
}

// What the document shows of an operation's security follows who may call it: nothing for the
// routes open to anyone, the bearer token alone for the caller's own account, keys and account
// administration, bearer or API key for the rest. Four command operations have always been shown
// without security.
TEST(OpenApiDocument, EachOperationShowsTheSecurityOfWhoMayCallIt) {
    const std::set<std::string_view> shown_without = {"update_firmware", "get_diagnostics", "request_base_report",
                                                      "get_device_report"};
    for (const auto& r : documented_routes()) {
        SCOPED_TRACE(std::string(r.doc.operation_id));
        // Bearer or API key is the fallback. The listed exceptions and the open routes are tested
        // first, so they end up without security even if a later condition would fit. A route may
        // have no scope, hence the test before its name is read.
        Security expected = Security::BearerOrApiKey;
        if (r.access == Access::open || r.access == Access::login_limited || shown_without.contains(r.doc.operation_id))
            expected = Security::None;
        else if (r.access == Access::administrator || r.access == Access::own_account ||
                 r.access == Access::password_change || (r.scope && r.scope->name.starts_with("api_keys:")))
            expected = Security::Bearer;
        EXPECT_EQ(static_cast<int>(r.doc.security), static_cast<int>(expected));
    }
}

// A route is declared once for its method and path, documented or not.
TEST(OpenApiDocument, EveryRouteIsDeclaredOnce) {
    std::set<std::string> declared;
    const auto routes = api_routes();
    // Method and path are joined into one key, so the same path may recur under another method but
    // not under the same one.
    for (const auto& r : routes) EXPECT_TRUE(declared.insert(std::string(r.method) + " " + std::string(r.path)).second) << r.path;
    EXPECT_GT(declared.size(), documented_routes().size()) << "the undocumented routes are declared too";
}

TEST(OpenApiDocument, HoldsTheEnvelopePagingAndPlainComponents) {
    const auto& schemas = doc()["components"]["schemas"];
    // Components are sorted into three groups by name prefix, so that each group can be shown to
    // have members.
    std::size_t envelopes = 0, pages = 0, plain = 0;
    std::vector<std::string> names;
    for (auto& [name, _] : schemas.items()) {
        names.push_back(name);
        if (name.starts_with("ApiResponse_"))
            ++envelopes;
        else if (name.starts_with("PaginatedResponse_"))
            ++pages;
        else
            ++plain;
    }
    // One to one with what the tables name: every module's data types, what the operations
    // contribute, and the generic instances and paging parameters the document registers itself.
    std::set<std::string> expected;
    // Collected in a set because the same component can be named by more than one source, for
    // instance by a module's table and by an operation that uses it.
    for (const auto& c : api_components()) expected.emplace(c.name);
    for (auto& name : operation_schema_names()) expected.insert(std::move(name));
    expected.insert({"ApiResponse_String", "PaginatedResponse_TransactionDto", "PaginatedResponse_IdTagDto",
                     "PaginatedResponse_UserDto", "PaginationParams"});
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
    EXPECT_EQ(names.size(), envelopes + pages + plain);
    EXPECT_GT(envelopes, 0u);
    EXPECT_GT(pages, 0u);
    EXPECT_GT(plain, 0u);
    // Checked on the vector, which still has the served order; the set above would be sorted in
    // any case. Byte order puts capitals before lower-case letters.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << "in byte order";
}

// Walks the whole tree depth first and appends the target of each $ref in document order, repeats
// included. Plain values end the recursion. A $ref that isn't a string makes get throw, which
// fails the calling test.
void collect_refs(const Json& node, std::vector<std::string>& out) {
    if (node.is_object()) {
        for (auto& [k, v] : node.items()) {
            if (k == "$ref") out.push_back(v.get<std::string>());
            else collect_refs(v, out);
        }
    } else if (node.is_array()) {
        for (const auto& v : node) collect_refs(v, out);
    }
}

TEST(OpenApiDocument, EveryReferenceResolvesAndEveryEnvelopeEmbedsItsPayload) {
    std::vector<std::string> refs;
    collect_refs(doc(), refs);
    // Guards against a walk that finds little or nothing, in which case the loop below would pass
    // without checking much.
    EXPECT_GT(refs.size(), 100u);
    const auto& schemas = doc()["components"]["schemas"];
    for (const auto& r : refs) {
        // The prefix is 21 characters long, so substr(21) leaves the bare component name. The
        // check is fatal since a reference of another form can't be cut this way.
        ASSERT_TRUE(r.starts_with("#/components/schemas/")) << r;
        EXPECT_TRUE(schemas.contains(r.substr(21))) << r;
    }
    for (auto& [name, schema] : schemas.items()) {
        // The longer prefix has to be tested first. ApiResponse_Vec_ChargePointDto also starts
        // with ApiResponse_, and cutting only those 12 characters would look for a component
        // called Vec_ChargePointDto. With 16 cut off, the element is ChargePointDto.
        if (name.starts_with("ApiResponse_Vec_")) {
            auto element = name.substr(16);
            const auto& items = schema["properties"]["data"]["items"];
            // String has no component of its own, so its schema is spelled out. Other elements are
            // compared with the full component, as envelopes carry a copy of it and not a $ref.
            const Json expected = element == "String" ? Json{{"type", "string"}} : schemas[element];
            EXPECT_EQ(items, expected) << name;
        } else if (name.starts_with("ApiResponse_")) {
            auto payload = name.substr(12);
            const Json expected = payload == "String" ? Json{{"type", "string"}} : schemas[payload];
            EXPECT_EQ(schema["properties"]["data"], expected) << name;
        } else if (name.starts_with("PaginatedResponse_")) {
            // Pages embed their element schema one level further down, under the items property;
            // 18 is the length of the prefix.
            EXPECT_EQ(schema["properties"]["items"]["items"], schemas[name.substr(18)]) << name;
        }
    }
}

TEST(OpenApiDocument, OperationsContributeTheirPayloadsEnvelopesAndReferencedSchemas) {
    // The list is in the order the operations are visited and keeps repeats, which is why it is
    // reduced to a set for the comparison and used as it is for the sequences.
    auto names = operation_schema_names();
    // Every component but the paging parameters is reached from some operation.
    std::set<std::string> components;
    for (auto& [name, _] : doc()["components"]["schemas"].items())
        if (name != "PaginationParams") components.insert(name);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), components);
    EXPECT_GT(names.size(), components.size()) << "payloads are named again after their envelopes";
    // Looks for the given names as one unbroken run anywhere in the list, not just at its
    // beginning.
    auto starts_with = [&](std::vector<std::string> expected) {
        return std::search(names.begin(), names.end(), expected.begin(), expected.end()) != names.end();
    };
    // An envelope embeds its payload, so the payload's references are listed again after it:
    // LoginResponse brings UserInfo, then ApiResponse_LoginResponse brings UserInfo once more, but
    // not LoginResponse.
    EXPECT_TRUE(starts_with({"HealthResponse", "ComponentHealth", "HealthResponse", "ComponentHealth", "LoginRequest",
                             "LoginResponse", "UserInfo", "ApiResponse_LoginResponse", "UserInfo"}));
    EXPECT_TRUE(starts_with({"SendLocalListRequest", "AuthorizationEntryDto", "SendLocalListResponse",
                             "ApiResponse_SendLocalListResponse"}));
    EXPECT_TRUE(starts_with({"DeviceReport", "ReportVariable", "VariableAttributeEntry", "ApiResponse_DeviceReport",
                             "ReportVariable", "VariableAttributeEntry"}));
    EXPECT_TRUE(starts_with({"ChargePointDto", "ConnectorDto", "ApiResponse_Vec_ChargePointDto", "ConnectorDto"}));
    // A String payload adds no name of its own, so the envelope follows the request directly.
    EXPECT_TRUE(starts_with({"UpdateConnectorPricingRequest", "ApiResponse_String"}));
    EXPECT_EQ(std::count(names.begin(), names.end(), "ApiResponse_Vec_String"), 2);
    EXPECT_EQ(std::count(names.begin(), names.end(), "PaginationParams"), 0);
}

// The checked-in document, byte for byte: a change of any table that feeds it shows here. After a
// deliberate change, VELKORA_WRITE_OPENAPI_DOCUMENT=1 writes the new bytes to the file.
TEST(OpenApiDocument, IsTheCheckedInDocumentByteForByte) {
    // Without the variable the path is relative to the working directory, which then has to be the
    // source root.
    const char* root = std::getenv("VELKORA_SOURCE_DIR");
    const std::string file = std::string(root ? root : ".") + "/tests/unit/openapi/openapi_document.json";
    // Only the presence of the variable counts, so even an empty value or 0 writes the file. This
    // comes before the read, so it also works when the file doesn't exist yet; the skip then
    // leaves the test.
    if (std::getenv("VELKORA_WRITE_OPENAPI_DOCUMENT") != nullptr) {
        std::ofstream(file, std::ios::binary) << served();
        GTEST_SKIP() << "wrote " << file;
    }
    // Binary mode prevents line-end translation, which would spoil a comparison by bytes on some
    // platforms.
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << file;
    const std::string expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (expected == served()) return;
    // Ends at the first differing byte, or at the shorter length when one text is the beginning of
    // the other.
    std::size_t at = 0;
    while (at < expected.size() && at < served().size() && expected[at] == served()[at]) ++at;
    // Shows 240 bytes starting 120 before the difference: at byte 1000 the excerpt covers 880 to
    // 1119. Near the start it begins at 0, as the unsigned subtraction would wrap. from never
    // exceeds either length, so substr can't throw.
    const std::size_t from = at < 120 ? 0 : at - 120;
    ADD_FAILURE() << "the document differs from " << file << " at byte " << at << " (" << served().size()
                  << " bytes served, " << expected.size() << " expected)\n served:   …" << served().substr(from, 240)
                  << "\n expected: …" << expected.substr(from, 240);
}

TEST(OpenApiDocument, IsTheSameBytesOnEveryBuild) {
    EXPECT_EQ(document_json(), served());
    EXPECT_EQ(served().find_first_of("\r\t"), std::string::npos);
    // dump() without arguments writes no whitespace and the ordered type keeps member order, so
    // the round trip returns the same text only if the document was compact already.
    EXPECT_EQ(Json::parse(served()).dump(), served()) << "compact, in served order";
    EXPECT_NE(served().find("Peak load hours — number"), std::string::npos) << "UTF-8 written as is";
}

}  // namespace
}  // namespace velkora::http::openapi
