/*
 * Checks what cuts across the station, connector, id-tag and monitoring routes: who may call them,
 * how heartbeat ages are reported, how lists are paged and how requests are labelled in the
 * metrics. The role test walks one route table, first without a token and as a viewer, then as an
 * operator and an administrator. The heartbeat test sets stored times by SQL and combines them
 * with a live station, since connection and heartbeat age are reported separately.
 */
#include "cp_api_fixture.hpp"

#include "shared/time/rfc3339.hpp"

#include <fmt/format.h>

#include <chrono>
#include <thread>

namespace velkora::test::cpapi {
namespace {

struct Route {
    std::string method, target, body;
    // Decides what a viewer gets: 403 when set, otherwise the same status as any admitted caller.
    bool writes;
    unsigned admitted;  // the status a caller allowed to make the call gets
};

// Every route of these modules, in an order where each write finds what it needs.
const Route kRoutes[] = {
    {"GET", "/api/v1/charge-points", "", false, 200},
    {"GET", "/api/v1/charge-points/stats", "", false, 200},
    {"GET", "/api/v1/charge-points/online", "", false, 200},
    {"GET", "/api/v1/charge-points/CP-R", "", false, 200},
    {"GET", "/api/v1/charge-points/CP-R/connectors", "", false, 200},
    {"GET", "/api/v1/charge-points/CP-R/connectors/1", "", false, 200},
    {"GET", "/api/v1/charge-points/CP-R/connectors/1/totals", "", false, 200},
    {"GET", "/api/v1/id-tags", "", false, 200},
    {"GET", "/api/v1/id-tags/TAG-R", "", false, 200},
    {"GET", "/api/v1/monitoring/heartbeats", "", false, 200},
    {"GET", "/api/v1/monitoring/stats", "", false, 200},
    {"GET", "/api/v1/monitoring/online", "", false, 200},
    {"POST", "/api/v1/charge-points", R"({"id":"CP-NEW"})", true, 201},
    {"DELETE", "/api/v1/charge-points/CP-NEW", "", true, 200},
    {"POST", "/api/v1/charge-points/CP-R/connectors", R"({"connector_id":2})", true, 201},
    {"DELETE", "/api/v1/charge-points/CP-R/connectors/2", "", true, 200},
    {"PUT", "/api/v1/charge-points/CP-R/password", R"({"password":"station-secret"})", true, 200},
    {"DELETE", "/api/v1/charge-points/CP-R/password", "", true, 200},
    {"PUT", "/api/v1/charge-points/CP-R/connectors/1/pricing", R"({"price_per_kwh":100,"currency":"UZS"})", true, 200},
    {"POST", "/api/v1/charge-points/CP-R/connectors/1/reset-shift", "", true, 200},
    {"POST", "/api/v1/charge-points/reset-all-shifts", "", true, 200},
    {"POST", "/api/v1/id-tags", R"({"id_tag":"TAG-NEW"})", true, 201},
    {"PUT", "/api/v1/id-tags/TAG-NEW", R"({"name":"n"})", true, 200},
    {"POST", "/api/v1/id-tags/TAG-NEW/block", "", true, 200},
    {"POST", "/api/v1/id-tags/TAG-NEW/unblock", "", true, 200},
    {"DELETE", "/api/v1/id-tags/TAG-NEW", "", true, 200},
};

TEST_F(CpApiTest, ViewersReadEveryRouteAndWriteNoneWhileOperatorsAndAdministratorsDoBoth) {
    // CP-R with its connector 1, and TAG-R, are what the read routes in the table refer to. They
    // are also the only rows the counts after the first loop expect.
    ASSERT_EQ(call("POST", "/api/v1/charge-points", R"({"id":"CP-R","num_connectors":1})").status, 201u);
    ASSERT_EQ(call("POST", "/api/v1/id-tags", R"({"id_tag":"TAG-R"})").status, 201u);

    for (const auto& route : kRoutes) {
        auto anonymous = call(route.method, route.target, route.body, "none");
        EXPECT_EQ(anonymous.status, 401u) << route.method << " " << route.target;
        // Written out because this answer differs from error_body(): it has no "data" member, and
        // "error" comes before "success".
        EXPECT_EQ(anonymous.body, R"({"error":"Missing authentication token","success":false})");
        auto viewer = call(route.method, route.target, route.body, "viewer");
        if (route.writes) {
            // Some of these writes name things that do not exist at this point, such as the delete
            // of CP-NEW. They must still give 403, so the role is judged before the target is
            // looked up.
            EXPECT_EQ(viewer.status, 403u) << route.method << " " << route.target;
            EXPECT_EQ(viewer.body, R"({"error":"Insufficient permissions","success":false})");
        } else {
            EXPECT_EQ(viewer.status, route.admitted) << route.method << " " << route.target << ": " << viewer.body;
        }
    }
    // Nothing a viewer sent was written.
    EXPECT_EQ(scalar("SELECT count(*) FROM charge_points"), "1");
    EXPECT_EQ(scalar("SELECT count(*) FROM id_tags"), "1");
    // The pricing route in the table would have set this to 100.
    EXPECT_EQ(scalar("SELECT price_per_kwh FROM connectors"), "0");

    // The table deletes CP-NEW, connector 2 and TAG-NEW after creating them, so the
    // administrator's round starts without them and its creates can answer 201 again. A new entry
    // that creates something needs a matching delete further down.
    for (const auto* role : {"operator", "admin"})
        for (const auto& route : kRoutes) {
            auto r = call(route.method, route.target, route.body, role);
            EXPECT_EQ(r.status, route.admitted) << role << " " << route.method << " " << route.target << ": " << r.body;
        }
}

TEST_F(CpApiTest, HeartbeatAgesAndStalenessFollowTheStoredTimes) {
    // Asked before any station exists, to fix the empty answers: an empty array and zero counts,
    // not null.
    EXPECT_EQ(get("/api/v1/monitoring/heartbeats").body, R"({"success":true,"data":[]})");
    EXPECT_EQ(get("/api/v1/monitoring/stats").body,
              R"({"success":true,"data":{"total":0,"online":0,"offline":0,"stale":0}})");

    struct Station {
        std::string id;
        std::string heartbeat_sql;  // an SQLite time expression, or NULL
        // Bounds on the reported age, a little wide because time passes between the SQL update and
        // the read. Both are absent for a station that never sent a heartbeat.
        std::optional<std::int64_t> min_age, max_age;
        bool stale;
    };
    // The times lie on both sides of the staleness limit: 179 seconds is still fresh and 300 is
    // stale. A station without any heartbeat counts as stale, while one with a time in the future
    // has a negative age and does not.
    const Station stations[] = {
        {"CP-NEVER", "NULL", std::nullopt, std::nullopt, true},
        {"CP-179", "-179 seconds", 178, 180, false},
        {"CP-300", "-300 seconds", 299, 301, true},
        {"CP-FUTURE", "+30 seconds", -31, -28, false},
    };
    for (const auto& s : stations) {
        ASSERT_EQ(call("POST", "/api/v1/charge-points", Json{{"id", s.id}}.dump()).status, 201u);
        // CP-NEVER is left as it was created, with no heartbeat time and the status "Unknown" that
        // is checked below.
        if (s.heartbeat_sql != "NULL")
            sql(fmt::format("UPDATE charge_points SET last_heartbeat = strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', '{}'), "
                            "status = 'Offline' WHERE id = '{}'",
                            s.heartbeat_sql, s.id));
    }
    auto live = connect_station("CP-300");
    ASSERT_TRUE(live);
    ASSERT_EQ(heartbeat(*live).kind, WsFrame::Kind::text);
    // The heartbeat's write follows its answer: wait (bounded) for it to move CP-300's time, so it
    // cannot land after the time is put back below.
    const auto moved = [&] {
        auto stored = shared::parse_rfc3339(scalar("SELECT last_heartbeat FROM charge_points WHERE id = 'CP-300'"));
        return stored && *stored > shared::utc_now() - std::chrono::seconds(60);
    };
    // Polls every 20 milliseconds for at most 20 seconds. The steady clock keeps the deadline
    // independent of changes to the system time.
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !moved() && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(moved());
    // The heartbeat just sent moved CP-300's time; put it back to keep it stale.
    sql("UPDATE charge_points SET last_heartbeat = strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', '-300 seconds') "
        "WHERE id = 'CP-300'");

    auto list = data(get("/api/v1/monitoring/heartbeats", "viewer"));
    ASSERT_EQ(list.size(), 4u);
    for (const auto& entry : list) {
        // Entries are matched by id, so the order of the list does not matter here. The lookup
        // relies on each entry being one of the four stations above.
        const auto& s = *std::ranges::find(stations, entry["charge_point_id"].get<std::string>(), &Station::id);
        std::vector<std::string> keys;
        for (auto it = entry.begin(); it != entry.end(); ++it) keys.push_back(it.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"charge_point_id", "last_heartbeat", "last_seen", "is_connected",
                                                  "status", "seconds_since_heartbeat"}));
        EXPECT_EQ(entry["last_seen"], entry["last_heartbeat"]) << s.id;
        // Only CP-300 has an open socket, and it counts as connected although its heartbeat is
        // stale.
        EXPECT_EQ(entry["is_connected"], s.id == "CP-300") << s.id;
        if (!s.min_age) {
            EXPECT_EQ(entry["last_heartbeat"], nullptr);
            EXPECT_EQ(entry["seconds_since_heartbeat"], nullptr);
            EXPECT_EQ(entry["status"], "Unknown");
            continue;
        }
        EXPECT_TRUE(entry["last_heartbeat"].get<std::string>().ends_with("+00:00")) << entry;
        const auto age = entry["seconds_since_heartbeat"].get<std::int64_t>();
        EXPECT_GE(age, *s.min_age) << s.id;
        EXPECT_LE(age, *s.max_age) << s.id;
    }
    // Online and offline add up to the total, 1 + 3 = 4, while stale is counted apart from them:
    // CP-NEVER and CP-300, the second of which is also online.
    EXPECT_EQ(data(get("/api/v1/monitoring/stats")).dump(), R"({"total":4,"online":1,"offline":3,"stale":2})");
    // The socket has to stay open until the list and the counts have been read, or CP-300 would no
    // longer be online in them.
    live->close();
}

TEST_F(CpApiTest, APageOfTheStationOrHeartbeatListIsThatSliceOfTheWholeList) {
    int connectors = 0;
    // The ids are deliberately out of alphabetical order and CP-C must come first below, so
    // sorting by id would be noticed. The rising connector count gives each station different
    // contents.
    for (const auto* id : {"CP-C", "CP-A", "CP-E", "CP-B", "CP-D"})
        ASSERT_EQ(call("POST", "/api/v1/charge-points", Json{{"id", id}, {"num_connectors", ++connectors}}.dump()).status,
                  201u);
    struct Case {
        std::string query;
        std::size_t from, count;
    };
    // Each case gives the slice of the five entries it should return: page 3 of size 2 starts at 4
    // and holds the one that is left. Without a limit, page 1 is the whole list and page 2 is
    // empty. Page 0 counts as page 1, and a limit of 0 gives no entries. Start plus count must
    // stay within 5, since both become iterators into the list.
    const Case cases[] = {
        {"page=1&limit=2", 0, 2}, {"page=2&limit=2", 2, 2}, {"page=3&limit=2", 4, 1}, {"page=4&limit=2", 5, 0},
        {"limit=3", 0, 3},        {"page=1", 0, 5},         {"page=2", 5, 0},         {"page=0&limit=2", 0, 2},
        {"page=1&limit=0", 0, 0},
    };
    for (const std::string list : {"/api/v1/charge-points", "/api/v1/monitoring/heartbeats"}) {
        // None of these stations has sent a heartbeat, so no age is counting up and the entries
        // can be compared between separate requests.
        const auto whole = data(get(list));
        ASSERT_EQ(whole.size(), 5u) << list;
        EXPECT_EQ(whole[0].contains("id") ? whole[0]["id"] : whole[0]["charge_point_id"], "CP-C") << list;
        for (const auto& c : cases) {
            // Built with parentheses so that the vector becomes the JSON array itself; braces
            // could wrap it in a further array.
            const Json slice(std::vector<Json>(whole.begin() + static_cast<std::ptrdiff_t>(c.from),
                                               whole.begin() + static_cast<std::ptrdiff_t>(c.from + c.count)));
            EXPECT_EQ(data(get(list + "?" + c.query)), slice) << list << "?" << c.query;
        }
        // An unknown parameter is ignored, whereas a page that is not a number is refused.
        EXPECT_EQ(get(list + "?other=1").body, get(list).body) << list;
        EXPECT_EQ(get(list + "?page=x").status, 400u) << list;
    }
}

TEST_F(CpApiTest, MetricsLabelTheseRoutesByTheirTemplate) {
    ASSERT_EQ(call("POST", "/api/v1/charge-points", R"({"id":"CP-M","num_connectors":1})").status, 201u);
    ASSERT_EQ(get("/api/v1/charge-points/CP-M").status, 200u);
    ASSERT_EQ(get("/api/v1/charge-points/CP-M/connectors/1/totals").status, 200u);
    // A request that ends in 404 is counted under its route's template as well, so the missing
    // tag's name must not show up in the metrics.
    ASSERT_EQ(get("/api/v1/id-tags/NOPE").status, 404u);
    ASSERT_EQ(get("/api/v1/monitoring/stats").status, 200u);
    const auto metrics = client_->get("/metrics").body;
    for (const auto* label : {
             R"(method="GET",path="/api/v1/charge-points/{charge_point_id}",status="200")",
             R"(method="GET",path="/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}/totals",status="200")",
             R"(method="GET",path="/api/v1/id-tags/{id_tag}",status="404")",
             R"(method="POST",path="/api/v1/charge-points",status="201")",
             R"(method="GET",path="/api/v1/monitoring/stats",status="200")",
         })
        EXPECT_NE(metrics.find(label), std::string::npos) << label << "\n" << metrics;
    // No concrete id may appear anywhere in the output. With ids in the path label, each station
    // or tag asked for would add a time series of its own.
    EXPECT_EQ(metrics.find("CP-M"), std::string::npos);
    EXPECT_EQ(metrics.find("NOPE"), std::string::npos);
}

}  // namespace
}  // namespace velkora::test::cpapi
