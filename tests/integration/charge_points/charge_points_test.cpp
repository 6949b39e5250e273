/*
 * Drives the charge-point endpoints over HTTP and holds the answers to exact statuses and JSON
 * texts. Requests go through the fixture's helpers, while direct SQL puts rows into the state a
 * test needs or looks at what was stored. Stations come from the database and online state from
 * live WebSocket sessions, so the tests set up the two separately and check how the answers
 * combine them. Steps within a test build on each other: the closing counts and readings depend on
 * which earlier requests were accepted.
 */
#include "cp_api_fixture.hpp"

namespace velkora::test::cpapi {
namespace {

// The exact empty list and zero counts at the start need a store with no stations in it, so a row
// left by other work would fail this test before it creates anything.
TEST_F(CpApiTest, ACreatedStationReadsBackAndIsCountedAndDeleted) {
    EXPECT_EQ(get("/api/v1/charge-points").body, R"({"success":true,"data":[]})");
    EXPECT_EQ(get("/api/v1/charge-points/stats").body,
              R"({"success":true,"data":{"total":0,"online":0,"offline":0,"charging":0}})");

    // The undeclared member "extra" does not lead to a refusal: this route ignores members it does
    // not know.
    auto created = call("POST", "/api/v1/charge-points", R"({"id":"CP-1","num_connectors":2,"extra":1})");
    ASSERT_EQ(created.status, 201u) << created.body;
    auto cp = data(created);
    // Member order, and no vendor/model/ocpp_version/last_heartbeat in the record as built.
    std::vector<std::string> keys;
    // The expected order is not alphabetical, so this check works only while Json keeps members in
    // the order they were parsed. A type that sorts its keys would put "connectors" first.
    for (auto it = cp.begin(); it != cp.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "identity", "status", "is_online", "connectors", "registered_at"}))
        << created.body;
    // The request gave only an id, and the identity is filled from it.
    EXPECT_EQ(cp["identity"], "CP-1");
    EXPECT_EQ(cp["status"], "Unknown");
    EXPECT_EQ(cp["is_online"], false);
    EXPECT_TRUE(cp["registered_at"].get<std::string>().ends_with("Z")) << cp["registered_at"];
    ASSERT_EQ(cp["connectors"].size(), 2u);
    // Index 1 is the second of the two requested connectors, so numbering starts at 1. Comparing
    // the whole dump also shows that a connector whose shift was never reset has no
    // last_shift_reset member.
    EXPECT_EQ(cp["connectors"][1].dump(),
              R"({"id":2,"connector_id":2,"status":"Available","price_per_kwh":0,"currency":"UZS",)"
              R"("total_energy_wh":0,"total_amount":0,"total_transaction_count":0,"shift_energy_wh":0,)"
              R"("shift_amount":0,"shift_transaction_count":0})");

    // Read back from the store: vendor and model are empty texts, not absent.
    auto read = get("/api/v1/charge-points/CP-1");
    ASSERT_EQ(read.status, 200u);
    EXPECT_EQ(data(read)["vendor"], "");
    EXPECT_EQ(data(read)["model"], "");
    // Unlike vendor and model, a serial number that was not given is left out altogether. The
    // password hash must not show up in the answer either.
    EXPECT_FALSE(data(read).contains("serial_number"));
    EXPECT_FALSE(data(read).contains("password_hash"));
    EXPECT_EQ(data(get("/api/v1/charge-points"))[0]["id"], "CP-1");
    // A stored station without a session counts as offline, although its own status is "Unknown".
    EXPECT_EQ(data(get("/api/v1/charge-points/stats"))["offline"], 1);

    EXPECT_EQ(call("POST", "/api/v1/charge-points", R"({"id":"CP-1"})").body,
              error_body("Charge point 'CP-1' already exists"));
    EXPECT_EQ(get("/api/v1/charge-points/nope").body, error_body("Charge point 'nope' not found"));

    EXPECT_EQ(call("DELETE", "/api/v1/charge-points/CP-1").body, R"({"success":true,"data":null})");
    // Deleting the station has to take its two connectors along; a delete that touched the
    // station's row alone would leave a count of 2 here.
    EXPECT_EQ(scalar("SELECT count(*) FROM connectors"), "0");
    // A repeated delete is a 404, not a silent success, and its text differs from the one a read
    // of a missing station gives. Both wordings are fixed by this test.
    auto again = call("DELETE", "/api/v1/charge-points/CP-1");
    EXPECT_EQ(again.status, 404u);
    EXPECT_EQ(again.body, error_body("Not found: ChargePoint with id=CP-1"));
}

// Bodies that cannot be read into the expected shape answer 400, while readable ones with values
// out of range answer 422. The accepted cases leave stations behind, which the reads at the end of
// the test rely on.
TEST_F(CpApiTest, CreateBodiesAreValidatedAndReadStrictly) {
    struct Case {
        std::string what, content_type, body;
        unsigned status;
        std::string error;  // exact text, or a prefix when it ends with "..."
    };
    // One character above the limit of 64. The table also has 64 two-byte letters, 128 bytes in
    // UTF-8, which pass because the limit counts characters and not bytes.
    const std::string id65 = repeat("a", 65);
    // A body may also be an array whose elements are taken by position: the first is the id, the
    // third the model and the fifth the connector count. Four elements are enough, since the count
    // may be left off, but one is not.
    const Case cases[] = {
        {"empty id", "application/json", R"({"id":""})", 422, "id: id must be 1–64 characters"},
        {"65 characters", "application/json", R"({"id":")" + id65 + R"("})", 422, "id: id must be 1–64 characters"},
        {"33 connectors", "application/json", R"({"id":"X","num_connectors":33})", 422,
         "num_connectors: num_connectors must be 0–32"},
        {"missing id", "application/json", R"({"vendor":"V"})", 400, "Invalid JSON: Failed to deserialize the JSON body..."},
        {"null connectors", "application/json", R"({"id":"X","num_connectors":null})", 400, "Invalid JSON: ..."},
        {"negative connectors", "application/json", R"({"id":"X","num_connectors":-1})", 400, "Invalid JSON: ..."},
        {"repeated id", "application/json", R"({"id":"X","id":"Y"})", 400, "Invalid JSON: ..."},
        {"not JSON", "application/json", R"({"id":)", 400, "Invalid JSON: Failed to parse the request body as JSON..."},
        {"no content type", "", R"({"id":"X"})", 400,
         "Invalid JSON: Expected request with `Content-Type: application/json`"},
        {"short array", "application/json", R"(["A1",null,"M",null])", 201, ""},
        {"full array", "application/json", R"(["A2","V",null,null,3])", 201, ""},
        {"array too short", "application/json", R"(["A3"])", 400, "Invalid JSON: ..."},
        {"64 multi-byte characters", "application/json", R"({"id":")" + repeat("ж", 64) + R"("})", 201, ""},
        {"64 characters", "application/json", R"({"id":")" + repeat("b", 64) + R"("})", 201, ""},
        {"32 connectors", "application/json", R"({"id":"C32","num_connectors":32})", 201, ""},
    };
    for (const auto& c : cases) {
        // The headers are put together by hand so that the case with an empty content_type is sent
        // without that header.
        auto headers = auth("admin");
        if (!c.content_type.empty()) headers.emplace_back("content-type", c.content_type);
        auto r = client_->request("POST", "/api/v1/charge-points", c.body, headers);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        // An empty error marks an accepted body, whose answer has no "error" member to read.
        if (c.error.empty()) continue;
        const auto error = json(r)["error"].get<std::string>();
        // The three dots are cut off and the rest is compared as a prefix: "Invalid JSON: ..."
        // checks only the first 14 characters and leaves the parser's detail open.
        if (c.error.ends_with("..."))
            EXPECT_TRUE(error.starts_with(c.error.substr(0, c.error.size() - 3))) << c.what << ": " << error;
        else
            EXPECT_EQ(error, c.error) << c.what;
    }
    // Both rules broken: one text, two parts.
    auto both = call("POST", "/api/v1/charge-points", R"({"id":"","num_connectors":40})");
    EXPECT_EQ(both.status, 422u);
    const auto text = json(both)["error"].get<std::string>();
    // The order of the two parts is not fixed, so either one passes.
    EXPECT_TRUE(text == "id: id must be 1–64 characters; num_connectors: num_connectors must be 0–32" ||
                text == "num_connectors: num_connectors must be 0–32; id: id must be 1–64 characters")
        << text;

    // Beyond the 1 MiB body limit: the validated reader answers inside the envelope, the plain one
    // in plain text.
    const std::string huge = R"({"id":"X","vendor":")" + std::string(1024 * 1024, 'v') + R"("})";
    // The vendor value alone is 1048576 bytes, so the JSON around it takes the body past the
    // limit.
    auto too_large = call("POST", "/api/v1/charge-points", huge);
    EXPECT_EQ(too_large.status, 400u);
    EXPECT_EQ(too_large.body, error_body("Invalid JSON: Failed to buffer the request body: length limit exceeded"));
    // The inner quotes are not escaped, so this body is not valid JSON either. Getting 413 and not
    // a parse error shows that the length is judged before the content.
    auto plain = call("POST", "/api/v1/charge-points/A1/connectors", R"({"connector_id":1,"x":")" + huge + R"("})");
    EXPECT_EQ(plain.status, 413u);
    EXPECT_EQ(plain.body, "Failed to buffer the request body: length limit exceeded");

    EXPECT_EQ(data(get("/api/v1/charge-points/A1"))["model"], "M");
    EXPECT_EQ(data(get("/api/v1/charge-points/A2"))["connectors"].size(), 3u);
    auto c32 = data(get("/api/v1/charge-points/C32"))["connectors"];
    ASSERT_EQ(c32.size(), 32u);
    EXPECT_EQ(c32[31]["connector_id"], 32);
    // The five are A1, A2, the two ids of 64 characters and C32. Any other number means that a
    // refused body was stored or an accepted one was lost.
    EXPECT_EQ(scalar("SELECT count(*) FROM charge_points"), "5");
}

// CP-A is stored and connected, CP-B is stored only, and CP-STRAY is connected only, so each
// reading shows whether it draws on rows, on sessions or on both.
TEST_F(CpApiTest, OnlineStateComesFromLiveSessions) {
    for (const auto* body : {R"({"id":"CP-A","num_connectors":2})", R"({"id":"CP-B","num_connectors":1})"})
        ASSERT_EQ(call("POST", "/api/v1/charge-points", body).status, 201u);
    // Stored as charging but not connected: offline, not charging.
    sql("UPDATE connectors SET status = 'Charging' WHERE charge_point_id = 'CP-B'");

    auto a = connect_station("CP-A");
    auto stray = connect_station("CP-STRAY");
    // Both handles are dereferenced below, so a failed connection has to end the test here.
    ASSERT_TRUE(a && stray);
    // An answered heartbeat shows that the server is serving the session before the counts below
    // depend on it.
    ASSERT_EQ(heartbeat(*a).kind, WsFrame::Kind::text);
    ASSERT_EQ(heartbeat(*stray).kind, WsFrame::Kind::text);
    // A connected station with two charging connectors counts once.
    sql("UPDATE connectors SET status = 'Charging' WHERE charge_point_id = 'CP-A'");

    // The counts cover stored stations: CP-A and CP-B make a total of 2, and CP-STRAY adds nothing
    // to online. CP-B's connector is marked as charging, but its station is offline and so is left
    // out of charging.
    EXPECT_EQ(data(get("/api/v1/charge-points/stats")).dump(), R"({"total":2,"online":1,"offline":1,"charging":1})");
    EXPECT_EQ(data(get("/api/v1/charge-points/CP-A"))["is_online"], true);
    EXPECT_EQ(data(get("/api/v1/charge-points/CP-B"))["is_online"], false);
    // Both paths list sessions, so the stray station appears here though the counts above leave it
    // out. The ids are sorted first because the answer's order is not part of the check.
    for (const auto* path : {"/api/v1/charge-points/online", "/api/v1/monitoring/online"}) {
        auto ids = data(get(path, "viewer")).get<std::vector<std::string>>();
        std::ranges::sort(ids);
        EXPECT_EQ(ids, (std::vector<std::string>{"CP-A", "CP-STRAY"})) << path;
    }
    auto list = data(get("/api/v1/charge-points"));
    ASSERT_EQ(list.size(), 2u);  // the stray station is not stored
    // A new station created under a live session's id shows online at once.
    auto created = call("POST", "/api/v1/charge-points", R"({"id":"CP-STRAY"})");
    EXPECT_EQ(data(created)["is_online"], true);

    // The sessions are kept open until here because the online readings above depend on them.
    a->close();
    stray->close();
}

TEST_F(CpApiTest, StorageFailuresAnswer500WithTheRepositoryText) {
    ASSERT_EQ(call("POST", "/api/v1/charge-points", R"({"id":"CP-1","num_connectors":1})").status, 201u);
    // With the table renamed, statements that name it fail in the database itself. The station and
    // its connector were created first, so a plain "not found" cannot explain the failures.
    sql("ALTER TABLE connectors RENAME TO connectors_gone");
    struct Case {
        std::string method, target, body;
    };
    const Case cases[] = {
        {"GET", "/api/v1/charge-points", ""},
        {"GET", "/api/v1/charge-points/stats", ""},
        {"GET", "/api/v1/charge-points/CP-1", ""},
        {"GET", "/api/v1/charge-points/CP-1/connectors", ""},
        {"GET", "/api/v1/charge-points/CP-1/connectors/1/totals", ""},
        {"POST", "/api/v1/charge-points/reset-all-shifts", ""},
        {"PUT", "/api/v1/charge-points/CP-1/connectors/1/pricing", R"({"price_per_kwh":1,"currency":"UZS"})"},
        {"GET", "/api/v1/monitoring/stats", ""},
    };
    // Shared by the table and the single check after the second rename. The database text is
    // looked for anywhere in the message, so a route may put its own words in front of it.
    const auto fails = [&](const Case& c) {
        auto r = call(c.method, c.target, c.body);
        EXPECT_EQ(r.status, 500u) << c.method << " " << c.target << ": " << r.body;
        EXPECT_EQ(json(r)["success"], false);
        EXPECT_NE(json(r)["error"].get<std::string>().find("Database error: "), std::string::npos) << r.body;
    };
    for (const auto& c : cases) fails(c);
    // The heartbeat view reads no connector.
    sql("ALTER TABLE charge_points RENAME TO charge_points_gone");
    fails({"GET", "/api/v1/monitoring/heartbeats", ""});
    // The live list does not touch the database.
    EXPECT_EQ(get("/api/v1/monitoring/online").body, R"({"success":true,"data":[]})");
}

}  // namespace
}  // namespace velkora::test::cpapi
