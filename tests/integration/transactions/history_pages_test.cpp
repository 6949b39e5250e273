// The transaction lists, a station's Active sessions and its counts read only their page or their
// aggregate in SQL. Their answers must be the bytes the server gave when it read the station's
// whole history and paged it in memory: that algorithm is kept here as the reference, run over
// every row of the same seeded file.
#include "rest_tx_fixture.hpp"

#include "infrastructure/database/entities/sql_values.hpp"
#include "infrastructure/database/entities/transaction_row.hpp"
#include "interfaces/http/modules/transactions/dto.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>

#include <cmath>
#include <random>

namespace velkora::resttx::test {
namespace {

using domain::Transaction;
using http::transactions::TransactionDto;
using http::transactions::TransactionStats;

// Query strings with the page and limit they ask for.
using Pagings = std::vector<std::pair<std::string, std::pair<std::uint32_t, std::uint32_t>>>;

// ---- The reference: the whole history read, then filtered, paged and counted in memory. ----

struct ReferenceFilter {
    std::optional<std::string> status{};
    std::optional<UtcTime> from_date{};
    std::optional<UtcTime> to_date{};
    std::optional<std::string> external_order_id{};

    static bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (lower(a[i]) != lower(b[i])) return false;
        return true;
    }

    bool matches(const Transaction& t) const {
        if (status && !same_ignoring_ascii_case(*status, domain::to_string(t.status))) return false;
        if (from_date && t.started_at < *from_date) return false;
        if (to_date && t.started_at > *to_date) return false;
        if (external_order_id && t.external_order_id != external_order_id) return false;
        return true;
    }
};

std::string reference_page(const std::vector<const Transaction*>& rows, std::uint32_t page, std::uint32_t limit) {
    http::PaginatedResponse<TransactionDto> out;
    out.total = rows.size();
    out.page = page;
    out.limit = limit;
    out.total_pages = http::transactions::total_pages(out.total, limit);
    if (page != 0) {
        const std::uint64_t skip = std::uint64_t{page - 1} * limit;
        for (std::uint64_t i = skip; i < rows.size() && i - skip < limit; ++i)
            out.items.push_back(TransactionDto::from_domain(*rows[i]));
    }
    return http::dump_json(out.to_json());
}

std::string reference_stats(const std::vector<Transaction>& rows) {
    TransactionStats stats;
    double kwh = 0.0;
    for (const auto& t : rows) {
        ++stats.total;
        if (t.status == domain::TransactionStatus::Active) ++stats.active;
        if (t.status != domain::TransactionStatus::Completed) continue;
        ++stats.completed;
        if (t.meter_stop) kwh += static_cast<double>(std::int64_t{*t.meter_stop} - t.meter_start) / 1000.0;
    }
    stats.total_energy_kwh = std::round(kwh * 100.0) / 100.0;
    return http::dump_json(http::ApiResponse<TransactionStats>::success(stats).to_json());
}

std::string reference_active(const std::vector<Transaction>& rows) {
    std::vector<TransactionDto> active;
    for (const auto& t : rows)
        if (t.status == domain::TransactionStatus::Active) active.push_back(TransactionDto::from_domain(t));
    return http::dump_json(http::ApiResponse<std::vector<TransactionDto>>::success(std::move(active)).to_json());
}

// ---- The seeded history. ----

struct QueryCase {
    std::string query;  // the filter part of the query string
    ReferenceFilter filter;
};

UtcTime instant(const std::string& text) { return *shared::parse_rfc3339(text); }

class HistoryPages : public RestTxTest {
protected:
    // Some thousand requests a test, from one address.
    void adjust(config::AppConfig& config) override { config.rate_limit.api_requests_per_minute = 1'000'000; }

    // Today's reads of the whole history: every row, or a station's, in the order they came.
    std::vector<Transaction> history(const std::optional<std::string>& station) {
        auto rows = handle_->db().run_sync([&](SQLite::Database& c) {
            const std::string sql =
                station ? fmt::format("SELECT {} FROM transactions WHERE charge_point_id = ?",
                                      infra::db::kTransactionColumns)
                        : fmt::format("SELECT {} FROM transactions ORDER BY id DESC", infra::db::kTransactionColumns);
            SQLite::Statement st(c, sql);
            if (station) st.bind(1, *station);
            std::vector<Transaction> out;
            while (st.executeStep()) out.push_back(infra::db::read_transaction_row(st).session);
            return out;
        });
        if (!rows) throw std::runtime_error(rows.error().message());
        return *rows;
    }

    // Stations with hundreds of sessions in every status (and one stored text that reads as
    // Failed), start times out of id order with 0, 3, 6 and 9 fraction digits, stop readings
    // whose kWh sums land on half hundredths, readings that wrap 32 bits, and order ids.
    void seed_history() {
        seed_station("CP-A");
        seed_station("CP-B");
        seed_station("CP-EMPTY");
        seed_sessions();
    }

    // The 900 sessions of seed_history, with the ids that follow the last one handed out.
    void seed_sessions() {
        std::mt19937 random(20260);
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        const std::array<const char*, 5> statuses{"Completed", "Completed", "Active", "Failed", "Stopped"};
        const std::array<std::chrono::nanoseconds, 4> fractions{0ns, 250ms, 123456us, 987654321ns};
        auto written = handle_->db().run_in_transaction_sync([&](SQLite::Database& c) {
            SQLite::Statement st(c,
                                 "INSERT INTO transactions (charge_point_id, connector_id, id_tag, meter_start, "
                                 "meter_stop, started_at, status, last_meter_value, external_order_id) "
                                 "VALUES (?,?,?,?,?,?,?,?,?)");
            for (int i = 0; i < 900; ++i) {
                const std::string station = pick(5) == 0 ? "CP-B" : "CP-A";
                const std::string status = statuses[static_cast<std::size_t>(pick(5))];
                const std::int32_t meter_start = pick(10) == 0 ? 2'147'483'000 : pick(100'000);
                std::optional<std::int32_t> meter_stop;
                if (pick(8) != 0) {
                    // Steps of 5 Wh: many partial sums end in a half hundredth of a kWh.
                    const std::int64_t stop = std::int64_t{meter_start} + 5 * pick(4000) - (pick(20) == 0 ? 3000 : 0);
                    meter_stop = static_cast<std::int32_t>(static_cast<std::uint32_t>(stop));
                }
                const auto started = utc(2031, 1, 1) + hours(pick(24 * 60)) + minutes(pick(60)) +
                                     fractions[static_cast<std::size_t>(pick(4))];
                std::optional<std::int32_t> last_value;
                if (pick(2) == 0) last_value = meter_start + pick(500);
                std::optional<std::string> order;
                if (pick(4) == 0) order = pick(2) == 0 ? "ORD-1" : "ord-1";
                infra::db::bind_all(st, station, 1 + pick(3), "TAG-" + std::to_string(pick(7)), meter_start,
                                    meter_stop, started, status, last_value, order);
                st.exec();
                st.reset();
            }
        });
        if (!written) throw std::runtime_error(written.error().message());
    }

    static std::vector<QueryCase> filters() {
        const std::string from = "2031-01-20T00:00:00Z";
        const std::string to = "2031-02-10T12:30:00.25Z";
        return {
            {"", {}},
            {"status=active", {.status = "active"}},
            {"status=COMPLETED", {.status = "COMPLETED"}},
            {"status=failed", {.status = "failed"}},
            {"status=Stopped", {.status = "Stopped"}},
            {"status=", {.status = ""}},
            {"from_date=" + from, {.from_date = instant(from)}},
            {"to_date=" + to, {.to_date = instant(to)}},
            {"from_date=" + from + "&to_date=" + to, {.from_date = instant(from), .to_date = instant(to)}},
            // The same instant as a later bound in another form: the bound is an instant, not a text.
            {"to_date=2031-02-10T14:30:00.250000%2B02:00", {.to_date = instant(to)}},
            {"external_order_id=ORD-1", {.external_order_id = "ORD-1"}},
            {"status=Completed&from_date=" + from + "&external_order_id=ord-1",
             {.status = "Completed", .from_date = instant(from), .external_order_id = "ord-1"}},
            {"charge_point_id=CP-B&status=Active", {.status = "Active"}},
        };
    }

    static Pagings pagings() {
        return {
            {"", {1, 50}},
            {"page=0", {0, 50}},
            {"limit=0", {1, 0}},
            {"page=0&limit=0", {0, 0}},
            {"page=1&limit=7", {1, 7}},
            {"page=9&limit=7", {9, 7}},
            {"page=2&limit=1000", {2, 1000}},
            {"page=100000&limit=50", {100000, 50}},
            {"page=4294967295&limit=4294967295", {4294967295u, 4294967295u}},
            {"page=2&limit=4294967295", {2, 4294967295u}},
        };
    }

    // The pagings above and pages deep into a list of some hundred rows, past its middle, the
    // last one short.
    static Pagings deep_pagings() {
        auto out = pagings();
        for (const auto& [page, limit] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                 {2, 1}, {64, 7}, {65, 7}, {100, 7}, {128, 7}, {129, 7}, {3, 300}, {2, 899}, {900, 1}})
            out.push_back({fmt::format("page={}&limit={}", page, limit), {page, limit}});
        return out;
    }

    void expect_same(const std::string& target, const std::string& expected) {
        SCOPED_TRACE(target);
        const auto r = get(target);
        ASSERT_EQ(r.status, 200u) << r.body;
        EXPECT_EQ(r.body, expected);
    }

    void expect_whole_list_pages(const Pagings& pages) {
        const auto all = history(std::nullopt);
        std::vector<const Transaction*> all_rows;
        for (const auto& t : all) all_rows.push_back(&t);
        for (const auto& [query, paging] : pages)
            expect_same("/api/v1/transactions" + (query.empty() ? "" : "?" + query),
                        reference_page(all_rows, paging.first, paging.second));
    }
};

TEST_F(HistoryPages, EveryListPageIsTheOneTheWholeHistoryGave) {
    seed_history();
    exec("INSERT INTO transactions (charge_point_id, connector_id, id_tag, meter_start, started_at, status) "
         "VALUES ('CP-EMPTY', 1, 'T', 0, '2031-01-01T00:00:00+00:00', 'Active')");
    exec("DELETE FROM transactions WHERE charge_point_id = 'CP-EMPTY'");
    expect_whole_list_pages(pagings());

    for (const std::string station : {"CP-A", "CP-B", "CP-EMPTY", "NOPE"}) {
        const auto rows = history(station);
        for (const auto& filter : filters()) {
            std::vector<const Transaction*> kept;
            for (const auto& t : rows)
                if (filter.filter.matches(t)) kept.push_back(&t);
            for (const auto& [paging_query, paging] : pagings()) {
                std::string query = filter.query;
                if (!paging_query.empty()) query += (query.empty() ? "" : "&") + paging_query;
                expect_same("/api/v1/charge-points/" + station + "/transactions" + (query.empty() ? "" : "?" + query),
                            reference_page(kept, paging.first, paging.second));
            }
        }
    }
}

// The whole list's pages start at an id worked out from the ends when no id is missing between
// them, and found by walking the ids (from the nearer end) when sessions were deleted in between.
TEST_F(HistoryPages, WholeListPagesAreTheOnesTheWholeHistoryGaveWithIdsMissing) {
    seed_station("CP-A");
    seed_station("CP-B");
    const std::string low = "(SELECT min(id) FROM transactions)";
    const std::string high = "(SELECT max(id) FROM transactions)";
    const std::vector<std::pair<std::string, std::string>> deletions{
        {"none", ""},
        {"the oldest", "id < " + low + " + 3"},
        {"the newest", "id > " + high + " - 3"},
        {"one next to the oldest", "id = " + low + " + 1"},
        {"one next to the newest", "id = " + high + " - 1"},
        {"one in the middle", "id = " + low + " + 450"},
        {"a station's", "charge_point_id = 'CP-B'"},
        {"all but the oldest and the newest", "id NOT IN (" + low + ", " + high + ")"},
        {"all but one in the middle", "id <> " + low + " + 450"},
        {"all", "1"},
    };
    for (const auto& [what, where] : deletions) {
        SCOPED_TRACE(what);
        exec("DELETE FROM transactions");
        seed_sessions();
        if (!where.empty()) exec("DELETE FROM transactions WHERE " + where);
        expect_whole_list_pages(deep_pagings());
    }
    // A file an older version wrote may give a session a tariff: the walk must not go by the
    // sessions without one.
    exec("DELETE FROM transactions");
    seed_sessions();
    exec("DELETE FROM transactions WHERE id = " + low + " + 450");
    exec("UPDATE transactions SET tariff_id = 1 WHERE id IN (" + low + " + 10, " + high + " - 10)");
    expect_whole_list_pages(deep_pagings());
}

TEST_F(HistoryPages, ActiveSessionsAndCountsAreTheOnesTheWholeHistoryGave) {
    seed_history();
    for (const std::string station : {"CP-A", "CP-B", "CP-EMPTY", "NOPE"}) {
        const auto rows = history(station);
        expect_same("/api/v1/charge-points/" + station + "/transactions/active", reference_active(rows));
        expect_same("/api/v1/charge-points/" + station + "/transactions/stats", reference_stats(rows));
    }
}

// The kWh total is added up in id order as the loop adds it, each reading divided first: the
// exact sum of these readings is 1.095 kWh, which rounds to 1.1, while the loop's sum is a hair
// below it and gave 1.09.
TEST_F(HistoryPages, TheEnergyTotalIsAddedUpInIdOrderAsTheLoopAddedIt) {
    seed_station("CP-1");
    for (const std::int32_t wh : {3, 1005, 7, 45, 35}) seed({.meter_start = 0, .meter_stop = wh});
    seed({.meter_start = 10, .meter_stop = 5, .status = "Failed"});
    const auto expected = reference_stats(history(std::string("CP-1")));
    EXPECT_EQ(expected, R"({"success":true,"data":{"total":6,"active":0,"completed":5,"total_energy_kwh":1.09}})");
    expect_same("/api/v1/charge-points/CP-1/transactions/stats", expected);
}

}  // namespace
}  // namespace velkora::resttx::test
