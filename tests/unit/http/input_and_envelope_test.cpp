/*
 * Exercises the HTTP layer's response envelopes, JSON body readers, query readers and rate limiter
 * with fixed inputs, and compares exact statuses, headers and body text. Requests are built in
 * memory by json_request and with_query and handed straight to the readers. A reader yields either
 * a typed value or a finished error response, so the tables of refusals inspect the error side and
 * a few accepted inputs inspect the value. The rate limiter takes the current time as an argument,
 * which lets its test cross minutes without sleeping.
 */
#include "interfaces/http/common/api_response.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "interfaces/http/common/query.hpp"
#include "interfaces/http/router/rate_limit.hpp"
#include "shared/json/read.hpp"

#include <gtest/gtest.h>

namespace h = velkora::http;
namespace sj = velkora::shared::json;
using namespace std::chrono_literals;

namespace {

struct Item {
    std::string name;
    int count = 0;
};
// The expected texts put name before count, so the order of the pairs here is part of what the
// envelope tests compare.
void to_json(h::Json& j, const Item& i) { j = h::Json{{"name", i.name}, {"count", i.count}}; }

// A body record with a hand-written reader and two rules, standing in for the DTOs.
struct CreateThing {
    std::string id;
    std::int64_t count = 0;

    // Stops at the first fault, in the order object, id, count, so a body with several faults
    // reports one. An absent count becomes 0, and members that are not asked for here are ignored.
    static std::expected<CreateThing, sj::Error> from_json(const sj::Value& j) {
        const auto& r = sj::kStrictReader;
        if (auto object = r.object(j, "struct CreateThing"); !object) return std::unexpected(object.error());
        auto member = r.required(j, "id");
        if (!member) return std::unexpected(member.error());
        auto id = r.string(*member);
        // The string reader does not know which member it was given, so the path is added here:
        // {"id":5} reports "id: invalid type". The error from required already names the field and
        // is passed on as it is.
        if (!id) return std::unexpected(std::move(id.error().in_field("id")));
        // Two layers come back: the outer one fails on a count of the wrong type, and the inner
        // one is empty when the member is absent, which value_or turns into 0.
        auto count = r.field(j, "count", [&](const sj::Value& v) { return r.integer<std::int64_t>(v); });
        if (!count) return std::unexpected(count.error());
        return CreateThing{*id, count->value_or(0)};
    }
    // Collects every broken rule instead of stopping at the first, and the order of the pushes is
    // the order in which the failures appear in the reply.
    std::vector<h::ValidationFailure> validate() const {
        std::vector<h::ValidationFailure> out;
        if (id.empty() || id.size() > 64) out.push_back({"id", "length", "id must be 1–64 characters"});
        // With no message given, the reply falls back to the code in quotes: count -1 reads as
        // count: "range".
        if (count < 0) out.push_back({"count", "range", std::nullopt});
        return out;
    }
};

// Passing std::nullopt leaves the Content-Type header out altogether; leaving the argument out
// sends application/json.
h::Request json_request(std::string body, std::optional<std::string> content_type = "application/json") {
    h::Request r;
    r.method = "POST";
    r.target = "/things";
    if (content_type) r.headers.add("Content-Type", *content_type);
    r.body = std::move(body);
    return r;
}

}  // namespace

// The data member is written in every form here, as null for a failure or an empty payload, while
// error appears only on failure. Whole texts are compared, so member order counts too.
TEST(Envelope, JsonForms) {
    EXPECT_EQ(h::dump_json(h::ApiResponse<Item>::success({"a", 2}).to_json()),
              R"({"success":true,"data":{"name":"a","count":2}})");
    EXPECT_EQ(h::dump_json(h::ApiResponse<Item>::error("Not found: x").to_json()),
              R"({"success":false,"data":null,"error":"Not found: x"})");
    EXPECT_EQ(h::dump_json(h::ApiResponse<>::success({}).to_json()), R"({"success":true,"data":null})");
    EXPECT_EQ(h::dump_json(h::ApiResponse<std::vector<std::string>>::success({"CP-1", "CP-2"}).to_json()),
              R"({"success":true,"data":["CP-1","CP-2"]})");
    // A whole double keeps its fraction: 4000.0 must not be shortened to 4000.
    EXPECT_EQ(h::dump_json(h::ApiResponse<double>::success(4000.0).to_json()), R"({"success":true,"data":4000.0})");

    // The fields are filled by position: items, total, page, limit, total_pages. Eleven rows at
    // ten a page make two pages, and the second holds the single row left over.
    h::PaginatedResponse<Item> page{{{"a", 1}}, 11, 2, 10, 2};
    EXPECT_EQ(h::dump_json(page.to_json()), R"({"items":[{"name":"a","count":1}],"total":11,"page":2,"limit":10,"total_pages":2})");

    auto res = h::error_response(404, "gone");
    EXPECT_EQ(res.status, 404u);
    EXPECT_EQ(res.headers.get("content-type"), "application/json");
    EXPECT_EQ(res.body, R"({"success":false,"data":null,"error":"gone"})");
}

// A paged list made while it is sent has the bytes and length of the one built whole, however
// small the pieces it is read in; rows with text to escape and invalid UTF-8 included.
TEST(Envelope, PagedListMadeWhileSentMatchesTheOneBuiltWhole) {
    // A type apart from Item, so that the rows have to go through to_item on their way into the
    // list.
    struct Row {
        std::string name;
        int count = 0;
    };
    const auto to_item = [](const Row& r) { return Item{r.name, r.count}; };
    struct Case {
        std::string label;
        std::vector<Row> rows;
        std::uint64_t total;
        std::uint32_t page, limit, total_pages;
    };
    std::vector<Row> many;
    // Each name holds a quote and a newline, which need escaping, and the byte 0xFF, which can
    // never occur in valid UTF-8.
    for (int i = 0; i < 500; ++i) many.push_back({"row \"" + std::to_string(i) + "\"\n\xff", i});
    // The last case uses a total of 4294967296000, which does not fit in 32 bits, and the largest
    // 32-bit value for page and total_pages, so narrowing the total or using signed page numbers
    // would change the text.
    const std::vector<Case> cases{
        {"no rows", {}, 0, 1, 50, 0},
        {"past the end", {}, 11, 9, 10, 2},
        {"one row", {{"a", 1}}, 11, 2, 10, 2},
        {"many rows", many, 4'294'967'296'000, 4'294'967'295, 500, 4'294'967'295},
    };
    for (const auto& c : cases) {
        h::PaginatedResponse<Item> whole{{}, c.total, c.page, c.limit, c.total_pages};
        for (const auto& r : c.rows) whole.items.push_back(to_item(r));
        const auto expected = whole.into_response(200);
        // Pieces of 1 and 7 bytes make reads end inside escapes, numbers and multi-byte
        // characters, so the source has to resume from any position.
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{64 * 1024}}) {
            // Reading uses the source up, so a new response is made for each piece size.
            auto made = h::paged_list_response(c.rows, to_item, c.total, c.page, c.limit, c.total_pages);
            ASSERT_TRUE(made.source) << c.label;
            EXPECT_EQ(made.status, 200u);
            EXPECT_EQ(made.headers.entries(), expected.headers.entries()) << c.label;
            EXPECT_EQ(made.body_size(), expected.body.size()) << c.label;
            // The row objects alone set the lower bound; heap storage of long names may come on
            // top, hence "at least" and not "equal".
            EXPECT_GE(made.source->held_bytes(), c.rows.size() * sizeof(Row)) << c.label;
            // The buffer keeps the size of one piece, and only the n bytes a read reports are
            // appended. A read of 0 bytes ends the loop.
            std::string text, buffer(piece, '\0');
            while (auto n = made.source->read(buffer.data(), buffer.size())) text.append(buffer.data(), n);
            EXPECT_EQ(text, expected.body) << c.label << ", pieces of " << piece;
            // The end is lasting: a further read after the last byte yields 0 again.
            EXPECT_EQ(made.source->read(buffer.data(), buffer.size()), 0u) << c.label;
        }
    }
}

// The status tells which stage refused the body: 415 for the content type, 413 for the size, 400
// for text that is not JSON, and 422 for JSON that does not fit the record.
TEST(JsonBody, PlainReaderRejections) {
    struct Case {
        std::string name;
        h::Request request;
        unsigned status;
        std::string text_prefix;
    };
    auto too_large = json_request("{}");
    // The flag alone causes the 413. The body "{}" would otherwise be refused with 422 for its
    // missing id.
    too_large.body_limit_exceeded = true;
    // The nested duplicate sits in "list", a member CreateThing never reads, so repeated names are
    // looked for in the whole document. Column 34 is the opening quote of the second "x" in the
    // last object.
    std::vector<Case> cases{
        {"no content type", json_request(R"({"id":"a"})", std::nullopt), 415,
         "Expected request with `Content-Type: application/json`"},
        {"text content type", json_request(R"({"id":"a"})", "text/plain"), 415,
         "Expected request with `Content-Type: application/json`"},
        {"too large", too_large, 413, "Failed to buffer the request body: length limit exceeded"},
        {"malformed", json_request(R"({"id":)"), 400, "Failed to parse the request body as JSON: EOF while parsing a value at line 1 column 7"},
        {"missing member", json_request(R"({"count":1})"), 422,
         "Failed to deserialize the JSON body into the target type: missing field `id`"},
        {"wrong type", json_request(R"({"id":5})"), 422,
         "Failed to deserialize the JSON body into the target type: id: invalid type"},
        {"duplicate member", json_request(R"({"id":"a","id":"b"})"), 422,
         "Failed to deserialize the JSON body into the target type: duplicate field `id`"},
        {"nested duplicate", json_request(R"({"id":"a","list":[{"x":1},{"x":1,"x":2}]})"), 422,
         "Failed to deserialize the JSON body into the target type: duplicate field `x` at line 1 column 34"},
    };
    for (auto& tc : cases) {
        auto result = h::read_json<CreateThing>(tc.request);
        ASSERT_FALSE(result) << tc.name;
        EXPECT_EQ(result.error().status, tc.status) << tc.name;
        EXPECT_EQ(result.error().headers.get("content-type"), "text/plain; charset=utf-8") << tc.name;
        // Only the start is compared, since some texts go on with more detail, such as a line and
        // column.
        EXPECT_TRUE(result.error().body.starts_with(tc.text_prefix)) << tc.name << ": " << result.error().body;
    }
    // A media type ending in +json counts as JSON, its charset parameter does no harm, and the
    // unknown member "extra" is ignored.
    auto ok = h::read_json<CreateThing>(json_request(R"({"id":"a","count":3,"extra":true})", "application/vnd.api+json; charset=utf-8"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->id, "a");
    EXPECT_EQ(ok->count, 3);
}

// Here refusals come back in the JSON envelope. The cases that fail before the rules run share
// status 400 and put "Invalid JSON: " before the plain reader's text, even where that reader
// answers 415 or 413. Status 422 is left to broken rules, whose texts are joined with "; ".
TEST(JsonBody, ValidatedReaderRejections) {
    auto too_large = json_request("{}");
    too_large.body_limit_exceeded = true;
    struct Case {
        std::string name;
        h::Request request;
        unsigned status;
        std::string body;
    };
    std::vector<Case> cases{
        {"no content type", json_request(R"({"id":"a"})", std::nullopt), 400,
         R"({"success":false,"data":null,"error":"Invalid JSON: Expected request with `Content-Type: application/json`"})"},
        {"too large", too_large, 400,
         R"({"success":false,"data":null,"error":"Invalid JSON: Failed to buffer the request body: length limit exceeded"})"},
        {"missing member", json_request("{}"), 400,
         R"({"success":false,"data":null,"error":"Invalid JSON: Failed to deserialize the JSON body into the target type: missing field `id` at line 1 column 1"})"},
        {"one rule", json_request(R"({"id":""})"), 422,
         R"({"success":false,"data":null,"error":"id: id must be 1–64 characters"})"},
        {"two rules", json_request(R"({"id":"","count":-1})"), 422,
         R"({"success":false,"data":null,"error":"id: id must be 1–64 characters; count: \"range\""})"},
    };
    for (auto& tc : cases) {
        auto result = h::read_validated_json<CreateThing>(tc.request);
        ASSERT_FALSE(result) << tc.name;
        EXPECT_EQ(result.error().status, tc.status) << tc.name;
        EXPECT_EQ(result.error().body, tc.body) << tc.name;
    }
    EXPECT_TRUE(h::read_validated_json<CreateThing>(json_request(R"({"id":"cp"})")));
    // An empty list of failures still gives a readable text instead of an empty one.
    EXPECT_EQ(h::validation_text({}), "Validation failed");
}

namespace {
struct ReportQuery {
    std::optional<std::int32_t> request_id;
    std::optional<bool> active_only;
    // Returns a plain record with no room for an error; a value that cannot be read still reaches
    // the caller of h::read_query as a 400 response.
    static ReportQuery read_query(h::QueryReader& r) {
        ReportQuery q;
        r.read("request_id", q.request_id);
        r.read("active_only", q.active_only);
        return q;
    }
};

h::Request with_query(std::string query) {
    h::Request r;
    r.method = "GET";
    // An empty query leaves the question mark out as well, so the target is just "/x".
    r.target = "/x" + (query.empty() ? "" : "?" + query);
    return r;
}
}  // namespace

// Absent parameters take the defaults 1 and 50, but a given 0 is kept as 0, so any clamping is
// left to whoever uses the values. The unknown parameter "status" is ignored.
TEST(Query, PagingDefaultsAndRejections) {
    auto none = h::read_query<h::PaginationParams>(with_query(""));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->page, 1u);
    EXPECT_EQ(none->limit, 50u);
    auto zeros = h::read_query<h::PaginationParams>(with_query("page=0&limit=0&status=Completed"));
    ASSERT_TRUE(zeros);
    EXPECT_EQ(zeros->page, 0u);
    EXPECT_EQ(zeros->limit, 0u);
    // %2B decodes to a plus sign, so page is read from "+7", and one leading plus is accepted. The
    // limit is the largest 32-bit unsigned value.
    auto max = h::read_query<h::PaginationParams>(with_query("limit=4294967295&page=%2B7"));
    ASSERT_TRUE(max);
    EXPECT_EQ(max->limit, 4294967295u);
    EXPECT_EQ(max->page, 7u);

    struct Case { std::string query; std::string body; };
    // For these unsigned fields the minus sign of -1 is an invalid digit, not a number that is too
    // small.
    std::vector<Case> paging{
        {"page=abc", "Failed to deserialize query string: page: invalid digit found in string"},
        {"page=", "Failed to deserialize query string: page: cannot parse integer from empty string"},
        {"limit=99999999999", "Failed to deserialize query string: limit: number too large to fit in target type"},
        {"page=-1", "Failed to deserialize query string: page: invalid digit found in string"},
        {"page=1&page=2", "Failed to deserialize query string: duplicate field `page`"},
    };
    for (auto& tc : paging) {
        auto r = h::read_query<h::PaginationParams>(with_query(tc.query));
        ASSERT_FALSE(r) << tc.query;
        EXPECT_EQ(r.error().status, 400u);
        EXPECT_EQ(r.error().headers.get("content-type"), "text/plain; charset=utf-8");
        EXPECT_EQ(r.error().body, tc.body) << tc.query;
    }
    // An optional field may be absent but not empty: "request_id=" is an error. The value
    // -2147483649 is one below the 32-bit signed minimum, and booleans are accepted only in lower
    // case.
    std::vector<Case> report{
        {"request_id=", "Failed to deserialize query string: request_id: cannot parse integer from empty string"},
        {"active_only=TRUE", "Failed to deserialize query string: active_only: provided string was not `true` or `false`"},
        {"active_only=yes", "Failed to deserialize query string: active_only: provided string was not `true` or `false`"},
        {"request_id=-2147483649", "Failed to deserialize query string: request_id: number too small to fit in target type"},
    };
    for (auto& tc : report) {
        auto r = h::read_query<ReportQuery>(with_query(tc.query));
        ASSERT_FALSE(r) << tc.query;
        EXPECT_EQ(r.error().body, tc.body) << tc.query;
    }
    auto good = h::read_query<ReportQuery>(with_query("request_id=-5&active_only=false"));
    ASSERT_TRUE(good);
    EXPECT_EQ(good->request_id, -5);
    // An empty optional does not equal false, so this also proves that the value was present.
    EXPECT_EQ(good->active_only, false);
}

// The period is 60 seconds divided by the setting, rounded down and kept at one second or more: 7
// gives 8 s, 31 gives 1 s, and 100 would give 0 but is raised to 1 s. The burst equals the
// setting, and a setting of 0 acts like 1.
TEST(RateLimit, QuotaFromSetting) {
    struct Case { std::uint32_t setting; std::chrono::seconds period; std::uint32_t burst; };
    for (auto tc : std::vector<Case>{{0, 60s, 1}, {1, 60s, 1}, {7, 8s, 7}, {30, 2s, 30}, {31, 1s, 31}, {100, 1s, 100}}) {
        auto q = h::RateQuota::per_minute(tc.setting);
        EXPECT_EQ(q.period, tc.period) << tc.setting;
        EXPECT_EQ(q.burst, tc.burst) << tc.setting;
    }
}

TEST(RateLimit, BurstRefillWaitAndPruning) {
    h::RateLimiter limiter(h::RateQuota::per_minute(10));  // burst 10, one every 6 s
    auto t0 = h::RateLimiter::Clock::time_point{} + 1000s;
    // The ten checks span 90 ms, far less than the 6 s refill period, so nothing comes back
    // meanwhile and remaining falls from 9 to 0.
    for (std::uint32_t i = 0; i < 10; ++i) {
        auto d = limiter.check("10.0.0.1", t0 + 10ms * i);
        ASSERT_TRUE(d.allowed) << i;
        EXPECT_EQ(d.remaining, 9 - i);
    }
    // A refusal must not be charged to the bucket; if it were, the check at t0 + 6s would be
    // refused as well.
    auto refused = limiter.check("10.0.0.1", t0 + 100ms);
    EXPECT_FALSE(refused.allowed);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(refused.wait).count(), 5);  // 5.9 s, rounded down
    EXPECT_TRUE(limiter.check("10.0.0.2", t0 + 100ms).allowed);  // buckets are per key
    EXPECT_TRUE(limiter.check("10.0.0.1", t0 + 6s).allowed);     // one request back after a period
    // The single request that came back was spent a millisecond earlier, so the bucket is empty
    // again.
    EXPECT_FALSE(limiter.check("10.0.0.1", t0 + 6s + 1ms).allowed);
    EXPECT_EQ(limiter.tracked_keys(), 2u);
    // Once both buckets have refilled completely, the next check prunes them.
    EXPECT_TRUE(limiter.check("10.0.0.3", t0 + 200s).allowed);
    // The first key was charged eleven times and is full again at t0 + 66 s, the second once and
    // full at t0 + 6.1 s. Both lie before t0 + 200 s, so only the new key remains.
    EXPECT_EQ(limiter.tracked_keys(), 1u);
}
