/*
 * Drives the id-tag routes over HTTP and compares their answers with the rows left in the
 * database. Tests create tags through the API, or seed them by SQL where they need fixed creation
 * times or a stored value the API would refuse. Refusals are kept in tables of cases that run
 * against one existing tag, and row checks afterwards show that none of them stored anything.
 * Requests go out as the administrator unless a role is named.
 */
#include "cp_api_fixture.hpp"

#include <fmt/format.h>

namespace velkora::test::cpapi {
namespace {

class IdTagsTest : public CpApiTest {
protected:
    HttpResponse create(const std::string& body) { return call("POST", "/api/v1/id-tags", body); }

    // `n` tags "T00".. with created_at one second apart, the last one newest.
    void seed(int n, const std::string& status = "Accepted", bool active = true) {
        // The letter in front is the first one of the status, so seeding "Accepted" and "Blocked"
        // in one test gives A00, A01 and B00, B01 without a clash. The index also becomes the
        // creation time: i = 40 is stored as 00:00:40 and i = 61 would be 00:01:01, which fixes
        // the newest-first order.
        for (int i = 0; i < n; ++i)
            sql(fmt::format("INSERT INTO id_tags (id_tag, status, is_active, created_at, updated_at) VALUES "
                            "('{}{:02}', '{}', {}, '2025-01-01T00:{:02}:{:02}+00:00', '2025-01-01T00:00:00+00:00')",
                            status.substr(0, 1), i, status, active ? 1 : 0, i / 60, i % 60));
    }
};

TEST_F(IdTagsTest, ACreatedTagShowsEveryMemberAndChangesAsAsked) {
    auto created = create(R"({"id_tag":"TAG-1","status":"CONCURRENTTX","name":"Fleet",)"
                          R"("expiry_date":"2025-01-01T05:00:00+05:00","max_active_transactions":2})");
    ASSERT_EQ(created.status, 201u) << created.body;
    auto tag = data(created);
    std::vector<std::string> keys;
    for (auto it = tag.begin(); it != tag.end(); ++it) keys.push_back(it.key());
    // The JSON type keeps members in the order they were sent, so this comparison fails on a
    // reordered member as well as on a missing or extra one.
    EXPECT_EQ(keys, (std::vector<std::string>{"id_tag", "parent_id_tag", "status", "user_id", "name", "expiry_date",
                                              "max_active_transactions", "is_active", "created_at", "updated_at",
                                              "last_used_at"}));
    // The status was sent in capitals: input is matched without regard to case and answered in its
    // one canonical spelling.
    EXPECT_EQ(tag["status"], "ConcurrentTx");
    // Dates are normalised to UTC: 05:00 at an offset of +05:00 is 00:00 at +00:00.
    EXPECT_EQ(tag["expiry_date"], "2025-01-01T00:00:00+00:00");
    EXPECT_EQ(tag["parent_id_tag"], nullptr);
    EXPECT_EQ(tag["last_used_at"], nullptr);
    EXPECT_EQ(tag["is_active"], true);
    EXPECT_EQ(tag["created_at"], tag["updated_at"]);
    EXPECT_TRUE(tag["created_at"].get<std::string>().ends_with("+00:00"));
    EXPECT_EQ(data(get("/api/v1/id-tags/TAG-1")), tag);

    EXPECT_EQ(data(create(R"({"id_tag":"TAG-2"})"))["status"], "Accepted");
    EXPECT_EQ(create(R"({"id_tag":"TAG-2"})").body, error_body("IdTag already exists"));
    EXPECT_EQ(create(R"({"id_tag":""})").body, error_body("IdTag value cannot be empty"));

    // Absent and null leave a member alone; the empty expiry date clears it.
    auto same = data(call("PUT", "/api/v1/id-tags/TAG-1", R"({"name":null})"));
    EXPECT_EQ(same["name"], "Fleet");
    EXPECT_EQ(same["expiry_date"], "2025-01-01T00:00:00+00:00");
    // An update that changes no member still renews updated_at. Both requests can fall within the
    // same second, so the time has to be kept finer than whole seconds for the two to differ.
    EXPECT_NE(same["updated_at"], tag["updated_at"]);
    auto changed = data(call("PUT", "/api/v1/id-tags/TAG-1",
                             R"({"status":"blocked","parent_id_tag":"TAG-2","expiry_date":"","is_active":false,"name":""})"));
    EXPECT_EQ(changed["status"], "Blocked");
    EXPECT_EQ(changed["parent_id_tag"], "TAG-2");
    EXPECT_EQ(changed["expiry_date"], nullptr);
    EXPECT_EQ(changed["is_active"], false);
    // An empty name is stored as an empty string, unlike the empty expiry date in the same
    // request, which becomes null.
    EXPECT_EQ(changed["name"], "");
    EXPECT_EQ(changed["created_at"], tag["created_at"]);
    EXPECT_EQ(data(get("/api/v1/id-tags/TAG-1")), changed);

    // Unblock makes it Accepted whatever it was; neither touches is_active.
    sql("UPDATE id_tags SET status = 'Expired' WHERE id_tag = 'TAG-1'");
    EXPECT_EQ(data(call("POST", "/api/v1/id-tags/TAG-1/unblock"))["status"], "Accepted");
    auto blocked = data(call("POST", "/api/v1/id-tags/TAG-1/block"));
    EXPECT_EQ(blocked["status"], "Blocked");
    EXPECT_EQ(blocked["is_active"], false);
    // Blocking a tag that is already blocked succeeds and leaves it blocked.
    EXPECT_EQ(data(call("POST", "/api/v1/id-tags/TAG-1/block"))["status"], "Blocked");

    // Deleting the parent leaves the child without one (the table's foreign key).
    EXPECT_EQ(call("DELETE", "/api/v1/id-tags/TAG-2").body, R"({"success":true,"data":null})");
    EXPECT_EQ(data(get("/api/v1/id-tags/TAG-1"))["parent_id_tag"], nullptr);
    EXPECT_EQ(call("DELETE", "/api/v1/id-tags/TAG-2").body, error_body("IdTag not found"));
    for (const auto& [method, target] : std::vector<std::pair<std::string, std::string>>{
             {"GET", "/api/v1/id-tags/NOPE"},
             {"DELETE", "/api/v1/id-tags/NOPE"},
             {"POST", "/api/v1/id-tags/NOPE/block"},
             {"POST", "/api/v1/id-tags/NOPE/unblock"}}) {
        auto r = call(method, target);
        EXPECT_EQ(r.status, 404u) << method << " " << target;
        EXPECT_EQ(r.body, error_body("IdTag not found"));
    }
    // The empty object is a valid update that sets nothing, so the answer comes from the missing
    // tag and not from the body.
    EXPECT_EQ(call("PUT", "/api/v1/id-tags/NOPE", "{}").body, error_body("IdTag not found"));
}

TEST_F(IdTagsTest, UnknownStatusesAndUnreadableDatesAreRefused) {
    // The update cases below need an existing tag, otherwise they could end in "IdTag not found".
    // It is also the single row counted at the end.
    ASSERT_EQ(create(R"({"id_tag":"TAG-1"})").status, 201u);
    struct Case {
        std::string what, method, target, body;
        unsigned status;
        // Compared with the start of the error text only, so a case can leave out the tail of a
        // message.
        std::string prefix;
    };
    // A bad body is answered with 422 and a bad query string with 400. Some values sit just past a
    // limit: 2025-13-01 has a thirteenth month, 4294967296 is one more than the largest unsigned
    // 32-bit number, and 9999-12-31T23:59:59 at -01:00 is 10000-01-01T00:59:59 in UTC, which no
    // longer fits a four-digit year.
    const Case cases[] = {
        {"unknown status", "POST", "/api/v1/id-tags", R"({"id_tag":"N1","status":"pending"})", 422,
         "status: unknown IdTag status 'pending'"},
        {"blank around a status", "POST", "/api/v1/id-tags", R"({"id_tag":"N2","status":" Blocked"})", 422,
         "status: unknown IdTag status ' Blocked'"},
        {"empty status", "PUT", "/api/v1/id-tags/TAG-1", R"({"status":""})", 422, "status: unknown IdTag status"},
        {"null status on create", "POST", "/api/v1/id-tags", R"({"id_tag":"N3","status":null})", 422,
         "Failed to deserialize the JSON body into the target type: status: invalid type: null"},
        {"tomorrow as a date", "POST", "/api/v1/id-tags", R"({"id_tag":"N4","expiry_date":"tomorrow"})", 422,
         "expiry_date: not an RFC 3339 date-time"},
        {"unreadable date on update", "PUT", "/api/v1/id-tags/TAG-1", R"({"expiry_date":"2025-13-01T00:00:00Z"})",
         422, "expiry_date: not an RFC 3339 date-time"},
        {"beyond the representable years", "POST", "/api/v1/id-tags",
         R"({"id_tag":"N5","expiry_date":"9999-12-31T23:59:59-01:00"})", 422, "expiry_date: "},
        {"no id tag", "POST", "/api/v1/id-tags", R"({"name":"x"})", 422,
         "Failed to deserialize the JSON body into the target type: missing field `id_tag`"},
        {"array of the wrong length", "POST", "/api/v1/id-tags", R"(["N6"])", 422,
         "Failed to deserialize the JSON body into the target type: invalid length 1"},
        {"unknown status filter", "GET", "/api/v1/id-tags?status=nonsense", "", 400,
         "Failed to deserialize query string: status: unknown IdTag status 'nonsense'"},
        {"empty status filter", "GET", "/api/v1/id-tags?status=", "", 400,
         "Failed to deserialize query string: status: unknown IdTag status"},
        {"is_active of 1", "GET", "/api/v1/id-tags?is_active=1", "", 400,
         "Failed to deserialize query string: is_active: provided string was not `true` or `false`"},
        {"negative page", "GET", "/api/v1/id-tags?page=-1", "", 400,
         "Failed to deserialize query string: page: invalid digit found in string"},
        {"page beyond 32 bits", "GET", "/api/v1/id-tags?page=4294967296", "", 400,
         "Failed to deserialize query string: page: number too large to fit in target type"},
        {"page twice", "GET", "/api/v1/id-tags?page=1&page=2", "", 400,
         "Failed to deserialize query string: duplicate field `page`"},
    };
    for (const auto& c : cases) {
        auto r = call(c.method, c.target, c.body);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        const auto body = json(r);
        // Takes the message out of the JSON envelope when there is one and otherwise uses the raw
        // body, so an answer in plain text can be compared too.
        const std::string text = body.is_object() && body.contains("error") ? body["error"].get<std::string>() : r.body;
        EXPECT_TRUE(text.starts_with(c.prefix)) << c.what << ": " << text;
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM id_tags"), "1");
    // In SQL, joining text with NULL gives NULL, hence the ifnull. "Accepted-" means that TAG-1
    // kept its default status and still has no expiry date after the refused updates.
    EXPECT_EQ(scalar("SELECT status || ifnull(expiry_date, '-') FROM id_tags"), "Accepted-");

    // A user that names no row is refused before the database sees it.
    auto orphan = create(R"({"id_tag":"N7","user_id":"no-such-user"})");
    EXPECT_EQ(orphan.status, 422u) << orphan.body;
    EXPECT_EQ(json(orphan)["success"], false);
}

TEST_F(IdTagsTest, AParentOrOwnerThatDoesNotExistAndANegativeLimitAreRefusedAndNothingIsStored) {
    ASSERT_EQ(create(R"({"id_tag":"TAG-1","name":"Kept"})").status, 201u);
    // The create above already stored an administrator account through auth(), so there is a user
    // id to use as a real owner further down.
    const auto admin_id = scalar("SELECT id FROM users WHERE role = 'admin' LIMIT 1");
    ASSERT_FALSE(admin_id.empty());
    struct Case {
        std::string what, method, target, body, error;
    };
    // Two of the refused updates also carry a valid new name, so the row check below shows that a
    // refused update is not applied in part. The parent "tag-1" differs from TAG-1 only in case,
    // so parents are matched exactly. -2147483648 is the lowest signed 32-bit number and must get
    // the same message as -1.
    const Case cases[] = {
        {"unknown parent on create", "POST", "/api/v1/id-tags", R"({"id_tag":"N1","parent_id_tag":"GHOST"})",
         "Parent id tag 'GHOST' does not exist"},
        {"unknown parent on update", "PUT", "/api/v1/id-tags/TAG-1", R"({"parent_id_tag":"GHOST","name":"x"})",
         "Parent id tag 'GHOST' does not exist"},
        {"parent differing in case", "POST", "/api/v1/id-tags", R"({"id_tag":"N2","parent_id_tag":"tag-1"})",
         "Parent id tag 'tag-1' does not exist"},
        {"negative limit on create", "POST", "/api/v1/id-tags", R"({"id_tag":"N3","max_active_transactions":-1})",
         "max_active_transactions: must not be negative"},
        {"negative limit on update", "PUT", "/api/v1/id-tags/TAG-1", R"({"max_active_transactions":-2147483648})",
         "max_active_transactions: must not be negative"},
        {"unknown owner on create", "POST", "/api/v1/id-tags", R"({"id_tag":"N4","user_id":"nobody"})",
         "User id 'nobody' does not exist"},
        {"unknown owner on update", "PUT", "/api/v1/id-tags/TAG-1", R"({"user_id":"nobody","name":"x"})",
         "User id 'nobody' does not exist"},
    };
    for (const auto& c : cases) {
        auto r = call(c.method, c.target, c.body);
        EXPECT_EQ(r.status, 422u) << c.what << ": " << r.body;
        // The whole body is compared here, not just a prefix, so the wording and the envelope are
        // both fixed.
        EXPECT_EQ(r.body, error_body(c.error)) << c.what;
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM id_tags"), "1");
    // The name followed by one dash for each column that is still NULL: parent, owner and limit
    // give "Kept---".
    EXPECT_EQ(scalar("SELECT name || ifnull(parent_id_tag, '-') || ifnull(user_id, '-') || "
                     "ifnull(max_active_transactions, '-') FROM id_tags"),
              "Kept---");

    // What does exist is taken, and zero is a limit.
    auto child = create(fmt::format(R"({{"id_tag":"N5","parent_id_tag":"TAG-1","user_id":"{}",)"
                                    R"("max_active_transactions":0}})",
                                    admin_id));
    ASSERT_EQ(child.status, 201u) << child.body;
    EXPECT_EQ(data(child)["parent_id_tag"], "TAG-1");
    EXPECT_EQ(data(child)["max_active_transactions"], 0);
    // N5 already has TAG-1 as its parent, so this update makes the two tags each other's parent,
    // and it is accepted.
    auto moved = call("PUT", "/api/v1/id-tags/TAG-1", R"({"parent_id_tag":"N5","max_active_transactions":3})");
    ASSERT_EQ(moved.status, 200u) << moved.body;
    EXPECT_EQ(data(moved)["parent_id_tag"], "N5");
}

TEST_F(IdTagsTest, PagesAreClampedAndCountedNewestFirst) {
    // 41 accepted and 3 blocked tags make 44: enough for three pages of 20, with a single accepted
    // tag left over on its third page.
    seed(41);
    seed(3, "Blocked", false);
    struct Case {
        std::string query;
        std::size_t items;
        std::uint64_t total;
        std::uint32_t page, limit, total_pages;
    };
    // The size defaults to 20 and is held between 1 and 100, and page 0 becomes page 1. The page
    // count rounds up: 44 tags at 20 a page are 3 pages, 44 at 1 are 44, and no tags are 0 pages.
    // A page past the end is not pulled back: page 4 of 3 is echoed as 4 with no items. Status
    // filters ignore case.
    const Case cases[] = {
        {"", 20, 44, 1, 20, 3},
        {"?page=0&page_size=0", 1, 44, 1, 1, 44},
        {"?page_size=500", 44, 44, 1, 100, 1},
        {"?status=Accepted&page_size=20&page=3", 1, 41, 3, 20, 3},
        {"?status=accepted&page_size=20&page=4", 0, 41, 4, 20, 3},
        {"?status=BLOCKED", 3, 3, 1, 20, 1},
        {"?is_active=false", 3, 3, 1, 20, 1},
        {"?user_id=nobody", 0, 0, 1, 20, 0},
    };
    for (const auto& c : cases) {
        auto r = get("/api/v1/id-tags" + c.query, "viewer");
        ASSERT_EQ(r.status, 200u) << c.query << ": " << r.body;
        // A page carries its members at the top level, without the "data" wrapper of the
        // single-tag answers, so json() is used and not data().
        auto page = json(r);
        std::vector<std::string> keys;
        for (auto it = page.begin(); it != page.end(); ++it) keys.push_back(it.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"items", "total", "page", "limit", "total_pages"})) << c.query;
        EXPECT_EQ(page["items"].size(), c.items) << c.query;
        EXPECT_EQ(page["total"], c.total) << c.query;
        EXPECT_EQ(page["page"], c.page) << c.query;
        EXPECT_EQ(page["limit"], c.limit) << c.query;
        EXPECT_EQ(page["total_pages"], c.total_pages) << c.query;
    }
    auto first = json(get("/api/v1/id-tags?status=Accepted"))["items"];
    // Newest first, the first page runs from A40 down to A21 and the second from A20 to A01, which
    // leaves A00 alone on the third.
    EXPECT_EQ(first[0]["id_tag"], "A40");
    EXPECT_EQ(first[19]["id_tag"], "A21");
    EXPECT_EQ(json(get("/api/v1/id-tags?status=Accepted&page=3"))["items"][0]["id_tag"], "A00");
}

TEST_F(IdTagsTest, AStoredStatusOfNoKnownNameFailsTheRead) {
    ASSERT_EQ(create(R"({"id_tag":"TAG-1"})").status, 201u);
    // Requests may spell a status in any case, but a stored one must match exactly, so the
    // lowercase form can only be planted by SQL. The list fails as well as the single read: one
    // unreadable row is reported and not skipped.
    sql("UPDATE id_tags SET status = 'accepted'");
    for (const auto* target : {"/api/v1/id-tags", "/api/v1/id-tags/TAG-1"}) {
        auto r = get(target);
        EXPECT_EQ(r.status, 500u) << target;
        EXPECT_NE(json(r)["error"].get<std::string>().find("unexpected value for IdTagStatus enum: accepted"),
                  std::string::npos)
            << r.body;
    }
}

}  // namespace
}  // namespace velkora::test::cpapi
