// The transaction read routes over seeded rows: paging, filters, rejections, records, counts.
#include "rest_tx_fixture.hpp"

namespace velkora::resttx::test {
namespace {

using TransactionQueries = RestTxTest;

// Keeps the order in which the page lists its rows, so a caller that only cares which rows came
// back has to sort the result first.
std::vector<int> ids_of(const Json& page) {
    std::vector<int> out;
    for (const auto& item : page["items"]) out.push_back(item["id"].get<int>());
    return out;
}

TEST_F(TransactionQueries, TheFullListPagesNewestFirstWithTheStatedTotals) {
    const auto empty = body(get("/api/v1/transactions"));
    EXPECT_EQ(empty, Json::parse(R"({"items":[],"total":0,"page":1,"limit":50,"total_pages":0})"));
    // A limit of 0 over an empty table gives 0 pages, while the same limit over 120 rows gives
    // 4294967295 below, so the empty total is decided before the limit matters.
    EXPECT_EQ(body(get("/api/v1/transactions?limit=0"))["total_pages"], 0);

    seed_station("CP-1");
    // Rows start one minute apart and get ids 1 to 120 in seeding order, so newest first means id
    // 120 leads and the expected ids below can be plain numbers.
    for (int i = 0; i < 120; ++i) seed({.started_at = utc(2031, 1, 1) + minutes(i)});

    struct Case {
        std::string query;
        std::size_t items;
        std::optional<int> first_id;
        std::uint32_t total_pages;
    };
    // Page 2 of 50 starts at id 120 - 50 = 70. With 7 to a page, 17 full pages take 119 rows,
    // which leaves id 1 alone on page 18. Pages past the end, page 0 and limit 0 answer 200 with
    // no items. The last-but-one row asks for the largest 32-bit page and limit, whose product
    // must not wrap round to a valid offset.
    const std::vector<Case> cases{
        {"", 50, 120, 3},
        {"?limit=50", 50, 120, 3},
        {"?limit=50&page=2", 50, 70, 3},
        {"?limit=50&page=3", 20, 20, 3},
        {"?limit=50&page=4", 0, std::nullopt, 3},
        {"?page=0", 0, std::nullopt, 3},
        {"?limit=0", 0, std::nullopt, 4294967295u},
        {"?limit=7&page=18", 1, 1, 18},
        {"?page=4294967295&limit=4294967295", 0, std::nullopt, 1},
        {"?limit=10&unknown=x", 10, 120, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto r = get("/api/v1/transactions" + c.query);
        ASSERT_EQ(r.status, 200u) << r.body;
        const auto page = body(r);
        // The list is sent bare, without the success and data wrapper that the single-record and
        // stats routes use.
        EXPECT_FALSE(page.contains("success"));
        EXPECT_EQ(page["total"], 120);
        EXPECT_EQ(page["items"].size(), c.items);
        EXPECT_EQ(page["total_pages"], c.total_pages);
        // An empty page has no element 0, and indexing a const JSON array past its end is
        // undefined, so the first id is read only where one is expected.
        if (c.first_id) {
            EXPECT_EQ(page["items"][0]["id"], *c.first_id);
        }
    }
    // The page number is echoed as it was asked for, not raised to 1.
    EXPECT_EQ(body(get("/api/v1/transactions?page=0&limit=0"))["page"], 0);
}

TEST_F(TransactionQueries, QueryStringsThatDoNotConvertAreRefusedInPlainText) {
    struct Case {
        std::string target;
        std::string text;
    };
    // The reason depends on how conversion fails: 99999999999 is all digits but above 4294967295,
    // while -1 already fails at its sign. A bare date stops before the time part and so ends too
    // early. A repeated field is refused even when each of its values would be fine alone.
    const std::vector<Case> cases{
        {"/api/v1/transactions?page=abc", "page: invalid digit found in string"},
        {"/api/v1/transactions?page=", "page: cannot parse integer from empty string"},
        {"/api/v1/transactions?limit=99999999999", "limit: number too large to fit in target type"},
        {"/api/v1/transactions?limit=-1", "limit: invalid digit found in string"},
        {"/api/v1/transactions?page=1&page=2", "duplicate field `page`"},
        {"/api/v1/charge-points/CP-1/transactions?from_date=2024-01-01", "from_date: premature end of input"},
        {"/api/v1/charge-points/CP-1/transactions?to_date=yesterday", "to_date: input contains invalid characters"},
        {"/api/v1/charge-points/CP-1/transactions?status=a&status=b", "duplicate field `status`"},
        {"/api/v1/charge-points/CP-1/transactions?limit=x", "limit: invalid digit found in string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto r = get(c.target);
        EXPECT_EQ(r.status, 400u);
        EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
        EXPECT_EQ(r.body, "Failed to deserialize query string: " + c.text);
    }
}

TEST_F(TransactionQueries, OneTransactionByIdWithItsRecordAndTheMissingOnes) {
    seed_station("CP-1");
    // With no meter stop, the energy comes from the last reading: 1500 - 1000 = 500 Wh.
    const auto running = seed({.meter_start = 1000,
                               .started_at = utc(2031, 1, 1, 8h),
                               .status = "Active",
                               .last_meter_value = 1500,
                               .external_order_id = "ORDER-7"});
    // Neither a stop nor a last reading exists here, so there is nothing to subtract from and the
    // energy key is left out rather than sent as 0 or null.
    const auto bare = seed({.meter_start = 10, .started_at = utc(2031, 1, 1, 9h), .status = "Active"});
    const auto stopped = seed({.meter_start = 100,
                               .meter_stop = 1336,
                               .started_at = utc(2031, 1, 1, 10h, 0min, 0s, 250ms),
                               .stopped_at = utc(2031, 1, 1, 11h)});

    const auto r = get("/api/v1/transactions/" + std::to_string(running));
    ASSERT_EQ(r.status, 200u);
    // Comparing the raw text also pins the key order and shows that the unset meter_stop and
    // stopped_at are omitted.
    EXPECT_EQ(r.body, R"({"success":true,"data":{"id":)" + std::to_string(running) +
                          R"(,"charge_point_id":"CP-1","connector_id":1,"id_tag":"TAG-1","meter_start":1000,)"
                          R"("energy_consumed_wh":500,"status":"Active","started_at":"2031-01-01T08:00:00Z",)"
                          R"("last_meter_value":1500,"external_order_id":"ORDER-7"}})");
    EXPECT_FALSE(body(get("/api/v1/transactions/" + std::to_string(bare)))["data"].contains("energy_consumed_wh"));
    const auto done = body(get("/api/v1/transactions/" + std::to_string(stopped)))["data"];
    // For a stopped transaction the meter stop is used: 1336 - 100 = 1236 Wh.
    EXPECT_EQ(done["energy_consumed_wh"], 1236);
    EXPECT_EQ(done["meter_stop"], 1336);
    // Milliseconds are printed only when there are some, hence .250 here and no fraction in
    // stopped_at.
    EXPECT_EQ(done["started_at"], "2031-01-01T10:00:00.250Z");
    EXPECT_EQ(done["stopped_at"], "2031-01-01T11:00:00Z");

    const auto missing = get("/api/v1/transactions/999999");
    EXPECT_EQ(missing.status, 404u);
    EXPECT_EQ(missing.body, R"({"success":false,"data":null,"error":"Transaction 999999 not found"})");
    EXPECT_EQ(get("/api/v1/transactions/abc").status, 400u);
    // 4294967296 is one more than a 32-bit id can hold; it is refused as malformed instead of
    // wrapping to 0 and answering 404.
    EXPECT_EQ(get("/api/v1/transactions/4294967296").status, 400u);
}

TEST_F(TransactionQueries, TheStationListKeepsRowsThatPassEveryFilter) {
    seed_station("CP-1");
    seed_station("CP-2");
    const auto from = utc(2031, 3, 1, 12h);
    const auto at_from = seed({.started_at = from, .external_order_id = "A1"});
    // Starts 1 ns too early but stops after the lower bound, so leaving it out of the from_date
    // results shows that the filter looks at the start time.
    const auto before = seed({.started_at = from - 1ns, .stopped_at = from + 1h});
    // This row and the next sit exactly on the upper bound and 1 ns past it: to_date includes its
    // own instant and nothing later.
    const auto at_to = seed({.started_at = from + 24h, .status = "Active"});
    const auto after = seed({.started_at = from + 24h + 1ns, .external_order_id = "a1"});
    const auto failed = seed({.started_at = from + 1h, .status = "Failed"});
    // Starts inside the date range, so only the station in the path keeps it out; its id is not
    // kept because no case may return it.
    seed({.charge_point_id = "CP-2", .started_at = from});

    // Checks membership only, since the ids are sorted. It uses EXPECT because ASSERT cannot be
    // used in a function that returns a value.
    auto ids = [&](const std::string& query) {
        auto r = get("/api/v1/charge-points/CP-1/transactions" + query);
        EXPECT_EQ(r.status, 200u) << r.body;
        auto got = ids_of(body(r));
        std::sort(got.begin(), got.end());
        return got;
    };
    struct Case {
        std::string query;
        std::vector<int> expected;
    };
    // Status matches in any letter case and an unknown one gives no rows rather than an error,
    // while the order id is case-sensitive: A1 does not find a1. The plus sign is sent as %2B
    // because a bare one would read as a space, and 14:00+02:00 is the same instant as 12:00Z. A
    // charge_point_id in the query does not override the one in the path.
    const std::vector<Case> cases{
        {"", {at_from, before, at_to, after, failed}},
        {"?status=completed", {at_from, before, after}},
        {"?status=COMPLETED", {at_from, before, after}},
        {"?status=Completed", {at_from, before, after}},
        {"?status=Stopped", {}},
        {"?status=failed", {failed}},
        {"?from_date=2031-03-01T12:00:00Z", {at_from, at_to, after, failed}},
        {"?from_date=2031-03-01T14:00:00%2B02:00", {at_from, at_to, after, failed}},
        {"?to_date=2031-03-02T12:00:00Z", {at_from, before, at_to, failed}},
        {"?from_date=2031-03-01T12:00:00Z&to_date=2031-03-02T12:00:00Z", {at_from, at_to, failed}},
        {"?external_order_id=A1", {at_from}},
        {"?charge_point_id=CP-2&status=active", {at_to}},
        {"?limit=10&status=Completed", {at_from, before, after}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ids(c.query), expected);
    }
    // Five rows at two a page make three pages, and page 2 is still full.
    const auto page = body(get("/api/v1/charge-points/CP-1/transactions?limit=2&page=2"));
    EXPECT_EQ(page["total"], 5);
    EXPECT_EQ(page["total_pages"], 3);
    EXPECT_EQ(page["items"].size(), 2u);
    // An unknown station gives an empty page, not a 404.
    EXPECT_EQ(body(get("/api/v1/charge-points/NOPE/transactions")),
              Json::parse(R"({"items":[],"total":0,"page":1,"limit":50,"total_pages":0})"));
}

TEST_F(TransactionQueries, ActiveListAndCountsOfOneStation) {
    seed_station("CP-1");
    seed_station("CP-2");
    const auto running = seed({.status = "Active"});
    seed({.meter_start = 100, .meter_stop = 1336});
    seed({.meter_start = 0, .meter_stop = 4});  // adds 0.004 kWh
    seed({.status = "Completed"});             // no meter stop: counts, adds nothing
    // Counts in the total alone: its large meter stop must not reach the energy sum.
    seed({.meter_stop = 99999, .status = "Failed"});
    seed({.charge_point_id = "CP-2", .status = "Active"});

    const auto active = body(get("/api/v1/charge-points/CP-1/transactions/active"));
    EXPECT_EQ(active["success"], true);
    ASSERT_EQ(active["data"].size(), 1u);
    EXPECT_EQ(active["data"][0]["id"], running);

    // The completed rows give 1236 + 4 + 0 = 1240 Wh, or 1.24 kWh. The total of 5 is one active,
    // three completed and one failed.
    EXPECT_EQ(get("/api/v1/charge-points/CP-1/transactions/stats").body,
              R"({"success":true,"data":{"total":5,"active":1,"completed":3,"total_energy_kwh":1.24}})");
    EXPECT_EQ(get("/api/v1/charge-points/NOPE/transactions/stats").body,
              R"({"success":true,"data":{"total":0,"active":0,"completed":0,"total_energy_kwh":0.0}})");
    EXPECT_EQ(get("/api/v1/charge-points/NOPE/transactions/active").body, R"({"success":true,"data":[]})");

    seed_station("CP-3");
    // 1334 - 100 = 1234 Wh is 1.234 kWh, which must come out rounded to two decimals as 1.23.
    seed({.charge_point_id = "CP-3", .meter_start = 100, .meter_stop = 1334});
    EXPECT_EQ(body(get("/api/v1/charge-points/CP-3/transactions/stats"))["data"]["total_energy_kwh"], 1.23);
}

TEST_F(TransactionQueries, ReadsNeedAnIdentityAndAViewerMayRead) {
    // Calls the client directly, without the identity that the other tests' requests carry.
    EXPECT_EQ(client_->get("/api/v1/transactions").status, 401u);
    EXPECT_EQ(client_->get("/api/v1/charge-points/CP-1/transactions/stats").status, 401u);
    EXPECT_EQ(client_->get("/api/v1/transactions", viewer_).status, 200u);
    EXPECT_EQ(client_->get("/api/v1/charge-points/CP-1/transactions/active", viewer_).status, 200u);
}

TEST_F(TransactionQueries, AStorageFailureAnswers500WithTheRepositoryText) {
    // With the table gone the next query fails inside storage, which both the list and the stats
    // route must report as 500.
    exec("DROP TABLE transactions");
    const auto r = get("/api/v1/transactions");
    EXPECT_EQ(r.status, 500u);
    EXPECT_EQ(body(r)["success"], false);
    // Only the start is compared, because the rest is the database's own wording.
    EXPECT_TRUE(body(r)["error"].get<std::string>().starts_with("Validation: Database error: ")) << r.body;
    EXPECT_EQ(get("/api/v1/charge-points/CP-1/transactions/stats").status, 500u);
}

}  // namespace
}  // namespace velkora::resttx::test
