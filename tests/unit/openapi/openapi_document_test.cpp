// The served OpenAPI document: its registrations, counts, references and the exact JSON of a
// table of its operations and components.
#include "interfaces/http/openapi/api_doc.hpp"
#include "interfaces/http/openapi/catalog.hpp"
#include "interfaces/http/router/api_routes.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace velkora::http::openapi {
namespace {

using Json = nlohmann::ordered_json;  // keeps the served member order

const std::string& served() {
    static const std::string text = document_json();
    return text;
}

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

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

TEST(OpenApiDocument, TopLevelInfoTagsAndSecuritySchemesAreTheFixedOnes) {
    std::vector<std::string> keys;
    for (auto& [k, _] : doc().items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"openapi", "info", "paths", "components", "tags"}));
    EXPECT_EQ(doc()["openapi"], "3.1.0");

    const auto& info = doc()["info"];
    std::vector<std::string> info_keys;
    for (auto& [k, _] : info.items()) info_keys.push_back(k);
    EXPECT_EQ(info_keys, (std::vector<std::string>{"title", "description", "contact", "version"}));
    EXPECT_EQ(info["title"], "Velkora CSMS API");
    EXPECT_EQ(info["description"], "REST API for managing OCPP 1.6 Charge Points");
    EXPECT_EQ(info["version"], "1.0.0");
    EXPECT_EQ(info["contact"]["name"], "Velkora");
    EXPECT_EQ(info["contact"].size(), 2u);
    EXPECT_TRUE(info["contact"]["email"].is_string());

    EXPECT_EQ(doc()["tags"].dump(),
              R"j([{"name":"Health","description":"Server health check endpoints"},)j"
              R"j({"name":"Authentication","description":"User authentication: login (JWT), registration, password change"},)j"
              R"j({"name":"Users","description":"User management (admin)"},)j"
              R"j({"name":"API Keys","description":"API key management for programmatic access"},)j"
              R"j({"name":"IdTags","description":"RFID card and authorization token management (OCPP IdTag)"},)j"
              R"j({"name":"Charge Points","description":"Charge point CRUD operations"},)j"
              R"j({"name":"Connectors","description":"Charge point connector management"},)j"
              R"j({"name":"Monitoring","description":"Real-time monitoring: heartbeat statuses, connection stats"},)j"
              R"j({"name":"Commands","description":"OCPP 1.6 remote commands to charge points via WebSocket"},)j"
              R"j({"name":"Transactions","description":"Charging session (transaction) management"},)j"
              R"j({"name":"Reservations","description":"Connector/EVSE reservation management (ReserveNow / CancelReservation)"},)j"
              R"j({"name":"Analytics","description":"Dashboard analytics: summary, revenue, energy, peak hours, station uptime"},)j"
              R"j({"name":"WebSocket Notifications","description":"Real-time event notifications via WebSocket"}])j");

    std::vector<std::string> component_keys;
    for (auto& [k, _] : doc()["components"].items()) component_keys.push_back(k);
    EXPECT_EQ(component_keys, (std::vector<std::string>{"schemas", "securitySchemes"}));
    EXPECT_EQ(doc()["components"]["securitySchemes"].dump(),
              R"j({"api_key":{"type":"apiKey","in":"header","name":"X-API-Key","description":"API key, also accepted as the whole Authorization value. )j"
              R"j(Its scopes limit the routes it may call: charge_points, transactions, id_tags, analytics, monitoring, configuration and api_keys, )j"
              R"j(each with :read for reads and :write for changes (write implies read); \"admin\" grants every route the owner's role allows; )j"
              R"j(other keys get 403 \"Insufficient permissions\". A key with an empty scope list keeps the operator role and is not limited by scopes."},)j"
              R"j("bearer_auth":{"type":"http","scheme":"bearer","bearerFormat":"JWT","description":"JWT Bearer token"}})j");
}

TEST(OpenApiDocument, EveryRegistrationIsFiledUnderItsPathMethodTagAndSecurity) {
    const auto registrations = documented_routes();
    ASSERT_FALSE(registrations.empty());
    std::set<std::string> paths;
    for (const auto& r : registrations) {
        SCOPED_TRACE(std::string(r.doc.operation_id));
        paths.emplace(r.path);
        const auto& item = doc()["paths"][std::string(r.path)];
        ASSERT_TRUE(item.contains(lower(r.method)));
        const auto& op = item[lower(r.method)];
        EXPECT_EQ(op.begin().key(), "tags");
        EXPECT_EQ(op["tags"], Json::array({r.doc.tag}));
        EXPECT_EQ(op["operationId"], r.doc.operation_id);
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
        std::vector<std::string> ordered;
        for (auto m : {"get", "put", "post", "delete"})
            if (item.contains(m)) ordered.emplace_back(m);
        EXPECT_EQ(slots, ordered) << path;
    }
    EXPECT_EQ(served_paths, std::vector<std::string>(paths.begin(), paths.end()));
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
    for (const auto& r : routes) EXPECT_TRUE(declared.insert(std::string(r.method) + " " + std::string(r.path)).second) << r.path;
    EXPECT_GT(declared.size(), documented_routes().size()) << "the undocumented routes are declared too";
}

TEST(OpenApiDocument, HoldsTheEnvelopePagingAndPlainComponents) {
    const auto& schemas = doc()["components"]["schemas"];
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
    for (const auto& c : api_components()) expected.emplace(c.name);
    for (auto& name : operation_schema_names()) expected.insert(std::move(name));
    expected.insert({"ApiResponse_String", "PaginatedResponse_TransactionDto", "PaginatedResponse_IdTagDto",
                     "PaginatedResponse_UserDto", "PaginationParams"});
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
    EXPECT_EQ(names.size(), envelopes + pages + plain);
    EXPECT_GT(envelopes, 0u);
    EXPECT_GT(pages, 0u);
    EXPECT_GT(plain, 0u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    auto at = [&](std::string_view n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    EXPECT_EQ(at("ApiKeyResponse") + 1, at("ApiResponse_AnalyticsSummary"));
    EXPECT_EQ(at("ApiResponse_UserInfo") + 1, at("ApiResponse_Vec_ApiKeyResponse"));
    EXPECT_LT(at("PaginatedResponse_UserDto"), at("PaginationParams"));
}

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
    EXPECT_GT(refs.size(), 100u);
    const auto& schemas = doc()["components"]["schemas"];
    for (const auto& r : refs) {
        ASSERT_TRUE(r.starts_with("#/components/schemas/")) << r;
        EXPECT_TRUE(schemas.contains(r.substr(21))) << r;
    }
    for (auto& [name, schema] : schemas.items()) {
        if (name.starts_with("ApiResponse_Vec_")) {
            auto element = name.substr(16);
            const auto& items = schema["properties"]["data"]["items"];
            const Json expected = element == "String" ? Json{{"type", "string"}} : schemas[element];
            EXPECT_EQ(items, expected) << name;
        } else if (name.starts_with("ApiResponse_")) {
            auto payload = name.substr(12);
            const Json expected = payload == "String" ? Json{{"type", "string"}} : schemas[payload];
            EXPECT_EQ(schema["properties"]["data"], expected) << name;
        } else if (name.starts_with("PaginatedResponse_")) {
            EXPECT_EQ(schema["properties"]["items"]["items"], schemas[name.substr(18)]) << name;
        }
    }
}

TEST(OpenApiDocument, OperationsContributeTheirPayloadsEnvelopesAndReferencedSchemas) {
    auto names = operation_schema_names();
    // Every component but the paging parameters is reached from some operation.
    std::set<std::string> components;
    for (auto& [name, _] : doc()["components"]["schemas"].items())
        if (name != "PaginationParams") components.insert(name);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), components);
    EXPECT_GT(names.size(), components.size()) << "payloads are named again after their envelopes";
    auto starts_with = [&](std::vector<std::string> expected) {
        return std::search(names.begin(), names.end(), expected.begin(), expected.end()) != names.end();
    };
    EXPECT_TRUE(starts_with({"HealthResponse", "ComponentHealth", "HealthResponse", "ComponentHealth", "LoginRequest",
                             "LoginResponse", "UserInfo", "ApiResponse_LoginResponse", "UserInfo"}));
    EXPECT_TRUE(starts_with({"SendLocalListRequest", "AuthorizationEntryDto", "SendLocalListResponse",
                             "ApiResponse_SendLocalListResponse"}));
    EXPECT_TRUE(starts_with({"DeviceReport", "ReportVariable", "VariableAttributeEntry", "ApiResponse_DeviceReport",
                             "ReportVariable", "VariableAttributeEntry"}));
    EXPECT_TRUE(starts_with({"ChargePointDto", "ConnectorDto", "ApiResponse_Vec_ChargePointDto", "ConnectorDto"}));
    EXPECT_TRUE(starts_with({"UpdateConnectorPricingRequest", "ApiResponse_String"}));
    EXPECT_EQ(std::count(names.begin(), names.end(), "ApiResponse_Vec_String"), 2);
    EXPECT_EQ(std::count(names.begin(), names.end(), "PaginationParams"), 0);
}

// The checked-in document, byte for byte: a change of any table that feeds it shows here. After a
// deliberate change, VELKORA_WRITE_OPENAPI_DOCUMENT=1 writes the new bytes to the file.
TEST(OpenApiDocument, IsTheCheckedInDocumentByteForByte) {
    const char* root = std::getenv("VELKORA_SOURCE_DIR");
    const std::string file = std::string(root ? root : ".") + "/tests/unit/openapi/openapi_document.json";
    if (std::getenv("VELKORA_WRITE_OPENAPI_DOCUMENT") != nullptr) {
        std::ofstream(file, std::ios::binary) << served();
        GTEST_SKIP() << "wrote " << file;
    }
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << file;
    const std::string expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (expected == served()) return;
    std::size_t at = 0;
    while (at < expected.size() && at < served().size() && expected[at] == served()[at]) ++at;
    const std::size_t from = at < 120 ? 0 : at - 120;
    ADD_FAILURE() << "the document differs from " << file << " at byte " << at << " (" << served().size()
                  << " bytes served, " << expected.size() << " expected)\n served:   …" << served().substr(from, 240)
                  << "\n expected: …" << expected.substr(from, 240);
}

TEST(OpenApiDocument, IsTheSameBytesOnEveryBuild) {
    EXPECT_EQ(document_json(), served());
    EXPECT_EQ(served().find_first_of("\r\t"), std::string::npos);
    EXPECT_EQ(Json::parse(served()).dump(), served()) << "compact, in served order";
    EXPECT_NE(served().find("Peak load hours — number"), std::string::npos) << "UTF-8 written as is";
}

struct Expected {
    std::string_view path;    // operation: path; component: empty
    std::string_view method;  // operation: method; component: component name
    std::string json;
};

std::string operation_json(std::string_view path, std::string_view method) {
    return doc()["paths"][std::string(path)][std::string(method)].dump();
}

const std::string kRefResult = R"j("content":{"application/json":{"schema":{"$ref":"#/components/schemas/)j";
const std::string kBothJson = R"j("security":[{"bearer_auth":[]},{"api_key":[]}])j";
const std::string kChargePointParam =
    R"j({"name":"charge_point_id","in":"path","description":"Charge point ID","required":true,"schema":{"type":"string"}})j";

TEST(OpenApiDocument, OperationsAreWrittenExactly) {
    const std::vector<Expected> table = {
        {"/health", "get",
         R"j({"tags":["Health"],"operationId":"health_check","responses":{"200":{"description":"Service is healthy",)j" +
             kRefResult + R"j(HealthResponse"}}}},"503":{"description":"Service is degraded",)j" + kRefResult +
             R"j(HealthResponse"}}}}}})j"},
        {"/api/v1/auth/login", "post",
         R"j({"tags":["Authentication"],"operationId":"login","requestBody":{"content":{"application/json":{"schema":{"$ref":"#/components/schemas/LoginRequest"}}},"required":true},"responses":{"200":{"description":"Successful login",)j" +
             kRefResult + R"j(ApiResponse_LoginResponse"}}}},"401":{"description":"Invalid credentials"}}})j"},
        {"/api/v1/auth/change-password", "post",
         R"j({"tags":["Authentication"],"operationId":"change_password","requestBody":{"content":{"application/json":{"schema":{"$ref":"#/components/schemas/ChangePasswordRequest"}}},"required":true},"responses":{"200":{"description":"Password changed"},"400":{"description":"New password too short"},"401":{"description":"Invalid current password"}},"security":[{"bearer_auth":[]}]})j"},
        {"/api/v1/users", "get",
         R"j({"tags":["Users"],"operationId":"list_users","parameters":[{"name":"search","in":"query","description":"Search by username or email","required":false,"schema":{"type":["string","null"]}},{"name":"role","in":"query","description":"Filter by role (admin, operator, viewer)","required":false,"schema":{"type":["string","null"]}},{"name":"page","in":"query","required":false,"schema":{"type":"integer","format":"int32","minimum":0}},{"name":"page_size","in":"query","required":false,"schema":{"type":"integer","format":"int32","minimum":0}},{"name":"sort_by","in":"query","description":"Sort field (username, email, created_at)","required":false,"schema":{"type":["string","null"]}}],"responses":{"200":{"description":"User list",)j" +
             kRefResult + R"j(PaginatedResponse_UserDto"}}}},"401":{"description":"Unauthorized"}},"security":[{"bearer_auth":[]}]})j"},
        {"/api/v1/api-keys/{id}", "delete",
         R"j({"tags":["API Keys"],"operationId":"revoke_api_key","parameters":[{"name":"id","in":"path","description":"API key ID","required":true,"schema":{"type":"string"}}],"responses":{"200":{"description":"API key revoked"},"404":{"description":"Not found"}},"security":[{"bearer_auth":[]}]})j"},
        {"/api/v1/id-tags", "get",
         R"j({"tags":["IdTags"],"operationId":"list_id_tags","parameters":[{"name":"status","in":"query","required":false,"schema":{"type":["string","null"]}},{"name":"is_active","in":"query","required":false,"schema":{"type":["boolean","null"]}},{"name":"user_id","in":"query","required":false,"schema":{"type":["string","null"]}},{"name":"page","in":"query","required":false,"schema":{"type":"integer","format":"int64","minimum":0}},{"name":"page_size","in":"query","required":false,"schema":{"type":"integer","format":"int64","minimum":0}}],"responses":{"200":{"description":"IdTag list",)j" +
             kRefResult + R"j(PaginatedResponse_IdTagDto"}}}}},)j" + kBothJson + "}"},
        {"/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}/pricing", "put",
         R"j({"tags":["Connectors"],"summary":"Update connector pricing (price per kWh + currency)","operationId":"update_connector_pricing","parameters":[)j" +
             kChargePointParam +
             R"j(,{"name":"connector_id","in":"path","description":"Connector ID","required":true,"schema":{"type":"integer","format":"int32","minimum":0}}],"requestBody":{"content":{"application/json":{"schema":{"$ref":"#/components/schemas/UpdateConnectorPricingRequest"}}},"required":true},"responses":{"200":{"description":"Pricing updated",)j" +
             kRefResult + R"j(ApiResponse_String"}}}},"404":{"description":"Charge point or connector not found"}},)j" +
             kBothJson + "}"},
        {"/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}", "delete",
         R"j({"tags":["Connectors"],"operationId":"delete_connector","parameters":[)j" + kChargePointParam +
             R"j(,{"name":"connector_id","in":"path","description":"Connector number","required":true,"schema":{"type":"integer","format":"int32","minimum":0}}],"responses":{"200":{"description":"Deleted"},"404":{"description":"Not found"},"409":{"description":"Connector in use"}},)j" +
             kBothJson + "}"},
        {"/api/v1/reservations", "post",
         R"j({"tags":["Reservations"],"operationId":"create_reservation","requestBody":{"content":{"application/json":{"schema":{"$ref":"#/components/schemas/CreateReservationRequest"}}},"required":true},"responses":{"200":{"description":"Reservation result",)j" +
             kRefResult +
             R"j(ApiResponse_CreateReservationResponse"}}}},"400":{"description":"Invalid request"},"404":{"description":"Charge point not connected"}},)j" +
             kBothJson + "}"},
        {"/api/v1/charge-points/{charge_point_id}/trigger-message", "post",
         R"j({"tags":["Commands"],"operationId":"trigger_msg","parameters":[)j" + kChargePointParam +
             R"j(],"requestBody":{"content":{"application/json":{"schema":{"$ref":"#/components/schemas/TriggerMessageRequest"}}},"required":true},"responses":{"200":{"description":"Result",)j" +
             kRefResult +
             R"j(ApiResponse_CommandResponse"}}}},"400":{"description":"Unknown message type"},"404":{"description":"Not connected"}},)j" +
             kBothJson + "}"},
        {"/api/v1/charge-points/{charge_point_id}/charging-profiles", "get",
         R"j({"tags":["Commands"],"summary":"List stored charging profiles for a charge point (from DB).","operationId":"list_charging_profiles","parameters":[)j" +
             kChargePointParam +
             R"j(,{"name":"active_only","in":"query","description":"Return only active profiles (default: true)","required":false,"schema":{"type":"boolean"}}],"responses":{"200":{"description":"Stored charging profiles",)j" +
             kRefResult + R"j(ApiResponse_ChargingProfileListResponse"}}}},"500":{"description":"Database error"}},)j" +
             kBothJson + "}"},
        {"/api/v1/charge-points/{charge_point_id}/diagnostics", "post",
         R"j({"tags":["Commands"],"summary":"Request diagnostics or log upload from a charge point.","description":"v1.6: sends GetDiagnostics. v2.0.1: sends GetLog.","operationId":"get_diagnostics","parameters":[)j" +
             kChargePointParam +
             R"j(],"requestBody":{"content":{"application/json":{"schema":{"$ref":"#/components/schemas/GetDiagnosticsRequest"}}},"required":true},"responses":{"200":{"description":"Diagnostics request accepted",)j" +
             kRefResult + R"j(ApiResponse_GetDiagnosticsResponse"}}}}}})j"},
        {"/api/v1/charge-points/{charge_point_id}/report", "post",
         R"j({"tags":["Commands"],"summary":"Request a base report from a v2.0.1 charge point.","description":"The charge point will asynchronously send NotifyReport messages.\nUse GET /charge-points/{id}/report to retrieve the assembled report.","operationId":"request_base_report","parameters":[)j" +
             kChargePointParam +
             R"j(],"requestBody":{"content":{"application/json":{"schema":{"$ref":"#/components/schemas/GetBaseReportRequest"}}},"required":true},"responses":{"200":{"description":"Report request accepted",)j" +
             kRefResult + R"j(ApiResponse_GetBaseReportResponse"}}}}}})j"},
        {"/api/v1/analytics/peak-hours", "get",
         R"j({"tags":["Analytics"],"summary":"Peak load hours — number of transactions and energy per hour of day.","operationId":"analytics_peak_hours","parameters":[{"name":"days","in":"query","description":"Look-back period in days (default 30)","required":false,"schema":{"type":"integer","format":"int32","minimum":0}}],"responses":{"200":{"description":"Peak hours breakdown",)j" +
             kRefResult + R"j(ApiResponse_PeakHoursResponse"}}}}},)j" + kBothJson + "}"},
        {"/api/v1/charge-points/{charge_point_id}/transactions", "get",
         R"j({"tags":["Transactions"],"operationId":"list_transactions_for_charge_point","parameters":[)j" +
             kChargePointParam +
             R"j(,{"name":"charge_point_id","in":"query","required":false,"schema":{"type":["string","null"]}},{"name":"status","in":"query","required":false,"schema":{"type":["string","null"]}},{"name":"from_date","in":"query","required":false,"schema":{"type":["string","null"],"format":"date-time"}},{"name":"to_date","in":"query","required":false,"schema":{"type":["string","null"],"format":"date-time"}},{"name":"external_order_id","in":"query","required":false,"schema":{"type":["string","null"]}},{"name":"page","in":"query","required":false,"schema":{"type":"integer","format":"int32","minimum":0}},{"name":"limit","in":"query","required":false,"schema":{"type":"integer","format":"int32","minimum":0}}],"responses":{"200":{"description":"Transaction list",)j" +
             kRefResult + R"j(PaginatedResponse_TransactionDto"}}}}},)j" + kBothJson + "}"},
        {"/api/v1/monitoring/heartbeats", "get",
         R"j({"tags":["Monitoring"],"operationId":"get_heartbeat_statuses","parameters":[{"name":"page","in":"query","description":"With limit or alone: only this page of the list (default 1)","required":false,"schema":{"type":"integer","format":"int32","minimum":0}},{"name":"limit","in":"query","description":"Stations a page (default 50); without page or limit, the whole list","required":false,"schema":{"type":"integer","format":"int32","minimum":0}}],"responses":{"200":{"description":"Heartbeat statuses",)j" +
             kRefResult + R"j(ApiResponse_Vec_HeartbeatStatusDto"}}}}},)j" + kBothJson + "}"},
        {"/api/v1/transactions/{transaction_id}/force-stop", "post",
         R"j({"tags":["Transactions"],"operationId":"force_stop_transaction","parameters":[{"name":"transaction_id","in":"path","description":"Transaction ID","required":true,"schema":{"type":"integer","format":"int32"}}],"responses":{"200":{"description":"Force-stopped",)j" +
             kRefResult +
             R"j(ApiResponse_TransactionDto"}}}},"404":{"description":"Not found"},"409":{"description":"Already stopped"}},)j" +
             kBothJson + "}"},
    };
    for (const auto& e : table) EXPECT_EQ(operation_json(e.path, e.method), e.json) << e.method << " " << e.path;
}

const std::string kUserDto =
    R"j({"type":"object","description":"User API representation","required":["id","username","email","role","is_active","created_at","updated_at"],"properties":{"created_at":{"type":"string","format":"date-time"},"email":{"type":"string"},"id":{"type":"string"},"is_active":{"type":"boolean"},"last_login_at":{"type":["string","null"],"format":"date-time"},"role":{"type":"string"},"updated_at":{"type":"string","format":"date-time"},"username":{"type":"string"}}})j";
const std::string kApiKeyResponse =
    R"j({"type":"object","required":["id","name","prefix","scopes","is_active","created_at"],"properties":{"created_at":{"type":"string"},"expires_at":{"type":["string","null"]},"id":{"type":"string"},"is_active":{"type":"boolean"},"last_used_at":{"type":["string","null"]},"name":{"type":"string"},"prefix":{"type":"string"},"scopes":{"type":"array","items":{"type":"string"}}}})j";
const std::string kU32 = R"j({"type":"integer","format":"int32","minimum":0})j";

TEST(OpenApiDocument, ComponentsAreWrittenExactly) {
    const std::vector<Expected> table = {
        {{}, "UserDto", kUserDto},
        {{}, "LoginResponse",
         R"j({"type":"object","required":["token","token_type","expires_in","user"],"properties":{"expires_in":{"type":"integer","format":"int64"},"token":{"type":"string"},"token_type":{"type":"string"},"user":{"$ref":"#/components/schemas/UserInfo"}}})j"},
        {{}, "ApiKeyResponse", kApiKeyResponse},
        {{}, "CreateApiKeyRequest",
         R"j({"type":"object","required":["name","scopes"],"properties":{"expires_in_days":{"type":["integer","null"],"format":"int64"},"name":{"type":"string"},"scopes":{"type":"array","items":{"type":"string"},"description":"Resource scopes such as charge_points:read or transactions:write (write implies read), or admin; an empty list keeps the operator role. A key made with an API key gets no scope beyond that key's own."}},"example":{"name":"My Integration","scopes":["charge_points:read","transactions:read"]}})j"},
        {{}, "UpdateUserRequest",
         R"j({"type":"object","description":"Update user request","properties":{"email":{"type":["string","null"]},"is_active":{"type":["boolean","null"]},"role":{"type":["string","null"]},"username":{"type":["string","null"]}}})j"},
        {{}, "ComponentHealth",
         R"j({"type":"object","description":"Component health status","required":["status"],"properties":{"latency_ms":{"type":["integer","null"],"format":"int64","minimum":0},"status":{"type":"string"}}})j"},
        {{}, "HeartbeatStatusDto",
         R"j({"type":"object","required":["charge_point_id","is_connected","status"],"properties":{"charge_point_id":{"type":"string"},"is_connected":{"type":"boolean"},"last_heartbeat":{"type":["string","null"]},"last_seen":{"type":["string","null"]},"seconds_since_heartbeat":{"type":["integer","null"],"format":"int64"},"status":{"type":"string"}}})j"},
        {{}, "ConnectionStatsDto",
         R"j({"type":"object","required":["total","online","offline","stale"],"properties":{"offline":{"type":"integer","minimum":0},"online":{"type":"integer","minimum":0},"stale":{"type":"integer","minimum":0},"total":{"type":"integer","minimum":0}}})j"},
        {{}, "ApiResponse_String",
         R"j({"type":"object","description":"Standard API response wrapper","required":["success"],"properties":{"data":{"type":"string"},"error":{"type":["string","null"]},"success":{"type":"boolean"}}})j"},
        {{}, "ApiResponse_Vec_ApiKeyResponse",
         R"j({"type":"object","description":"Standard API response wrapper","required":["success"],"properties":{"data":{"type":"array","items":)j" +
             kApiKeyResponse + R"j(},"error":{"type":["string","null"]},"success":{"type":"boolean"}}})j"},
        {{}, "PaginationParams",
         R"j({"type":"object","description":"Pagination query parameters","properties":{"limit":)j" + kU32 +
             R"j(,"page":)j" + kU32 + "}}"},
        {{}, "PaginatedResponse_UserDto",
         R"j({"type":"object","description":"Paginated response wrapper","required":["items","total","page","limit","total_pages"],"properties":{"items":{"type":"array","items":)j" +
             kUserDto + R"j(},"limit":)j" + kU32 + R"j(,"page":)j" + kU32 +
             R"j(,"total":{"type":"integer","format":"int64","minimum":0},"total_pages":)j" + kU32 + "}}"},
        {{}, "ChargePointStats",
         R"j({"type":"object","description":"Charge point statistics","required":["total","online","offline","charging"],"properties":{"charging":)j" +
             kU32 + R"j(,"offline":)j" + kU32 + R"j(,"online":)j" + kU32 + R"j(,"total":)j" + kU32 + "}}"},
        {{}, "SetPasswordRequest",
         R"j({"type":"object","description":"Request to set or update a charge point's WebSocket authentication password.\n\nUsed for OCPP Security Profile 1 (Basic Auth).\nThe charge point will authenticate with `Authorization: Basic base64(id:password)`.","required":["password"],"properties":{"password":{"type":"string","description":"The new password for the charge point (min 8 characters).\nSet to `null` or omit to remove the password (disable Basic Auth for this CP)."}}})j"},
        {{}, "TransactionStats",
         R"j({"type":"object","description":"Transaction statistics","required":["total","active","completed","total_energy_kwh"],"properties":{"active":)j" +
             kU32 + R"j(,"completed":)j" + kU32 + R"j(,"total":)j" + kU32 +
             R"j(,"total_energy_kwh":{"type":"number","format":"double"}}})j"},
        {{}, "PeakHoursResponse",
         R"j({"type":"object","description":"Peak hours response.","required":["hours","busiest_hour"],"properties":{"busiest_hour":{"type":"integer","format":"int32","description":"The busiest hour (0–23).","minimum":0},"hours":{"type":"array","items":{"$ref":"#/components/schemas/PeakHourEntry"},"description":"24 entries, one per hour."}}})j"},
        {{}, "CreateReservationRequest",
         R"j({"type":"object","description":"Request to create a new reservation (ReserveNow)","required":["charge_point_id","id_tag","expiry_date"],"properties":{"charge_point_id":{"type":"string","description":"Charge point ID to reserve on"},"connector_id":{"type":"integer","format":"int32","description":"Connector ID (0 = any connector)"},"expiry_date":{"type":"string","description":"Reservation expiry date (ISO 8601)"},"id_tag":{"type":"string","description":"ID tag (RFID) for this reservation"},"parent_id_tag":{"type":["string","null"],"description":"Optional parent ID tag (group)"}}})j"},
        {{}, "RemoteStartRequest",
         R"j({"type":"object","required":["id_tag"],"properties":{"connector_id":{"type":["integer","null"],"format":"int32","minimum":0},"external_order_id":{"type":["string","null"]},"id_tag":{"type":"string"},"limit_type":{"type":["string","null"]},"limit_value":{"type":["number","null"],"format":"double"}}})j"},
        {{}, "CommandResponse",
         R"j({"type":"object","required":["status"],"properties":{"message":{"type":["string","null"]},"status":{"type":"string"}}})j"},
        {{}, "GetTransactionStatusRequest",
         R"j({"type":"object","description":"GetTransactionStatus request body (v2.0.1 only).","properties":{"transaction_id":{"type":["string","null"],"description":"Transaction ID to query (optional — omit to query all)."}}})j"},
        {{}, "ConfigurationResponse",
         R"j({"type":"object","description":"GetConfiguration response","required":["configuration","unknown_keys"],"properties":{"configuration":{"type":"array","items":{"$ref":"#/components/schemas/ConfigValue"}},"unknown_keys":{"type":"array","items":{"type":"string"}}}})j"},
        {{}, "GetChargingProfilesHttpRequest",
         R"j({"type":"object","description":"GetChargingProfiles request body (v2.0.1 only).\n\nInstructs the charge point to report its installed charging profiles.","required":["request_id"],"properties":{"evse_id":{"type":["integer","null"],"format":"int32","description":"EVSE ID filter (optional)."},"profile_ids":{"type":["array","null"],"items":{"type":"integer","format":"int32"},"description":"Filter by specific profile IDs."},"purpose":{"type":["string","null"],"description":"Filter by charging profile purpose."},"request_id":{"type":"integer","format":"int32","description":"Request ID to correlate with the asynchronous ReportChargingProfiles responses."},"stack_level":{"type":["integer","null"],"format":"int32","description":"Filter by stack level."}}})j"},
        {{}, "GetCompositeScheduleResponse",
         R"j({"type":"object","description":"GetCompositeSchedule response.","required":["status"],"properties":{"connector_id":{"type":["integer","null"],"format":"int32","description":"Connector ID (v1.6 only)."},"schedule":{"description":"The composite schedule as a JSON object (version-specific)."},"schedule_start":{"type":["string","null"],"description":"Schedule start time as ISO 8601 string (v1.6 only)."},"status":{"type":"string"}}})j"},
        {{}, "MonitorDescriptorDto",
         R"j({"type":"object","description":"A single monitor descriptor for SetVariableMonitoring.","required":["component","variable","monitor_type","value","severity"],"properties":{"component":{"type":"string","description":"Component name (e.g. \"EVSE\", \"Connector\")."},"id":{"type":["integer","null"],"format":"int32","description":"Existing monitor ID to update (optional)."},"monitor_type":{"type":"string","description":"Monitor type: \"UpperThreshold\", \"LowerThreshold\", \"Delta\", \"Periodic\", \"PeriodicClockAligned\"."},"severity":{"type":"integer","format":"int32","description":"Severity (0–9). 0 = Danger, 9 = Informational.","minimum":0},"transaction":{"type":["boolean","null"],"description":"Whether the monitor applies only during a transaction."},"value":{"type":"number","format":"double","description":"Threshold / delta / period value."},"variable":{"type":"string","description":"Variable name within the component."}}})j"},
        {{}, "ReportVariable",
         R"j({"type":"object","description":"A single variable report entry (flattened from ReportDataType).","required":["component","variable","attributes"],"properties":{"attributes":{"type":"array","items":{"$ref":"#/components/schemas/VariableAttributeEntry"},"description":"Attribute values (type → value)."},"component":{"type":"string","description":"Component name (e.g. \"EVSE\", \"Connector\", \"ChargingStation\")."},"component_instance":{"type":["string","null"],"description":"Component instance, if any."},"connector_id":{"type":["integer","null"],"format":"int32","description":"Connector ID within the EVSE, if applicable."},"data_type":{"type":["string","null"],"description":"Data type (string, integer, boolean, etc.) from VariableCharacteristics."},"evse_id":{"type":["integer","null"],"format":"int32","description":"EVSE ID, if the variable is scoped to an EVSE."},"unit":{"type":["string","null"],"description":"Unit of measurement."},"variable":{"type":"string","description":"Variable name."},"variable_instance":{"type":["string","null"],"description":"Variable instance, if any."}}})j"},
        {{}, "UpdateIdTagRequest",
         R"j({"type":"object","properties":{"expiry_date":{"type":["string","null"]},"is_active":{"type":["boolean","null"]},"max_active_transactions":{"type":["integer","null"],"format":"int32"},"name":{"type":["string","null"]},"parent_id_tag":{"type":["string","null"]},"status":{"type":["string","null"]},"user_id":{"type":["string","null"]}}})j"},
        {{}, "ConnectorDto",
         R"j({"type":"object","description":"Connector (plug) DTO","required":["id","connector_id","status","price_per_kwh","currency","total_energy_wh","total_amount","total_transaction_count","shift_energy_wh","shift_amount","shift_transaction_count"],"properties":{"connector_id":{"type":"integer","format":"int32","description":"Alias for id (for backward compatibility)","minimum":0},"currency":{"type":"string"},"error_code":{"type":["string","null"]},"error_info":{"type":["string","null"]},"id":{"type":"integer","format":"int32","minimum":0},"last_shift_reset":{"type":["string","null"],"format":"date-time"},"price_per_kwh":{"type":"integer","format":"int64","description":"Price per kWh in minor units (e.g. 150 = 1.50 UZS)"},"shift_amount":{"type":"integer","format":"int64"},"shift_energy_wh":{"type":"integer","format":"int64"},"shift_transaction_count":{"type":"integer","format":"int32"},"status":{"type":"string"},"total_amount":{"type":"integer","format":"int64"},"total_energy_wh":{"type":"integer","format":"int64"},"total_transaction_count":{"type":"integer","format":"int32"}}})j"},
    };
    const auto& schemas = doc()["components"]["schemas"];
    for (const auto& e : table) EXPECT_EQ(schemas[std::string(e.method)].dump(), e.json) << e.method;
}

TEST(OpenApiDocument, MultiLineTextsKeepTheirExactLength) {
    const auto& schemas = doc()["components"]["schemas"];
    EXPECT_EQ(schemas["SendLocalListRequest"]["description"].get<std::string>().size(), 153u);
    const auto& report = doc()["paths"]["/api/v1/charge-points/{charge_point_id}/report"]["post"];
    EXPECT_EQ(report["description"].get<std::string>().size(), 133u);
    EXPECT_EQ(schemas["ApiResponse_LoginResponse"]["properties"]["data"], schemas["LoginResponse"]);
    EXPECT_EQ(schemas["ApiResponse_LoginResponse"]["properties"]["data"]["properties"]["user"].dump(),
              R"j({"$ref":"#/components/schemas/UserInfo"})j");
}

}  // namespace
}  // namespace velkora::http::openapi
