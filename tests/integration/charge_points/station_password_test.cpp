/*
 * Exercises the password endpoints of a charge point, and the Basic sign-in they control, against
 * a running server with a temp database. A password change goes in over REST and is then checked
 * in up to three places: the HTTP answer, the stored password_hash column, and the outcome of a
 * station connecting with given credentials. Sign-ins go through connect_as, which reduces a
 * connection attempt to one number. The table-driven cases share one station and run in order,
 * because a refused change must leave the password stored earlier in force.
 */
#include "cp_api_fixture.hpp"

#include "shared/logging/log.hpp"

namespace velkora::test::cpapi {
namespace {

std::string password_body(const std::string& password) { return Json{{"password", password}}.dump(); }

// With Basic authentication configured, the stored password decides who may connect.
class BasicAuthTest : public CpApiTest {
protected:
    void SetUp() override {
        auto config = make_config();
        // Has to be set before boot, which moves the configuration into the server it starts.
        config.ws_auth.mode = "basic";
        boot(std::move(config));
        // The station is created without a password; the first refused sign-in depends on that.
        ASSERT_EQ(call("POST", "/api/v1/charge-points", R"({"id":"CP-1","num_connectors":1})").status, 201u);
    }

    // The close code of a refused station, or 0 when it was admitted.
    int connect_as(const std::string& id, const std::string& password) {
        auto station = connect_station(id, WsClient::basic_auth(id, password));
        // A handshake that failed outright gives -1, which equals neither 0 nor 1008, so an
        // unreachable server cannot pass for a refusal.
        if (!station) return -1;
        // An open socket does not yet mean admission, since a refused station is closed with a
        // code after the upgrade. The reply to a first message settles it.
        auto answer = heartbeat(*station);
        if (answer.kind == WsFrame::Kind::text) {
            station->close();
            return 0;
        }
        return answer.close_code;
    }
};

TEST_F(BasicAuthTest, SettingAPasswordLetsTheStationInAndRemovingItShutsItOut) {
    // Nothing is stored yet, so the very secret that is admitted further down is refused here.
    EXPECT_EQ(connect_as("CP-1", "first-secret"), 1008);

    // Has to exist before the PUT, or the record of the change would be missed.
    log::Capture capture;
    auto set = call("PUT", "/api/v1/charge-points/CP-1/password", password_body("first-secret"), "operator");
    ASSERT_EQ(set.status, 200u) << set.body;
    EXPECT_EQ(set.body, R"({"success":true,"data":{"message":"Password set for charge point 'CP-1'. )"
                        R"(Use Basic Auth for WS connections.","has_password":true}})");
    const auto hash = scalar("SELECT password_hash FROM charge_points WHERE id = 'CP-1'");
    // A bcrypt string at cost 12: 7 characters of prefix, 22 of salt and 31 of digest make 60.
    EXPECT_TRUE(hash.starts_with("$2b$12$") && hash.size() == 60) << hash;
    EXPECT_TRUE(capture.contains("Charge point CP-1 password hash updated"));
    for (const auto& record : capture.records()) {
        EXPECT_EQ(record.message.find("first-secret"), std::string::npos) << record.message;
        EXPECT_EQ(record.message.find(hash), std::string::npos) << record.message;
    }
    EXPECT_FALSE(data(get("/api/v1/charge-points/CP-1")).contains("password_hash"));
    // Connector changes leave the station's row, and so its password, alone.
    ASSERT_EQ(call("POST", "/api/v1/charge-points/CP-1/connectors", R"({"connector_id":2})").status, 201u);
    ASSERT_EQ(call("DELETE", "/api/v1/charge-points/CP-1/connectors/2").status, 200u);
    // bcrypt salts each hash, so hashing the same password again would give a different string.
    // Equality shows the column was not rewritten.
    EXPECT_EQ(scalar("SELECT password_hash FROM charge_points WHERE id = 'CP-1'"), hash);

    EXPECT_EQ(connect_as("CP-1", "first-secret"), 0);
    EXPECT_EQ(connect_as("CP-1", "wrong-secret"), 1008);

    // A connected station stays connected while its password changes.
    auto live = connect_station("CP-1", WsClient::basic_auth("CP-1", "first-secret"));
    ASSERT_TRUE(live);
    // Admission must be certain before the password changes, or the heartbeat after the change
    // would prove nothing.
    ASSERT_EQ(heartbeat(*live).kind, WsFrame::Kind::text);
    ASSERT_EQ(call("PUT", "/api/v1/charge-points/CP-1/password", password_body("second-secret")).status, 200u);
    EXPECT_EQ(heartbeat(*live).kind, WsFrame::Kind::text);
    EXPECT_EQ(data(get("/api/v1/charge-points/online")), Json::array({"CP-1"}));
    live->close();
    EXPECT_EQ(connect_as("CP-1", "first-secret"), 1008);
    EXPECT_EQ(connect_as("CP-1", "second-secret"), 0);

    auto removed = call("DELETE", "/api/v1/charge-points/CP-1/password");
    EXPECT_EQ(removed.body, R"({"success":true,"data":{"message":"Password removed for charge point 'CP-1'. )"
                            R"(Basic Auth will be rejected.","has_password":false}})");
    // scalar answers "NULL" for a null column and "<no row>" for a missing row, so this also shows
    // that the station itself is still there.
    EXPECT_EQ(scalar("SELECT password_hash FROM charge_points WHERE id = 'CP-1'"), "NULL");
    EXPECT_EQ(connect_as("CP-1", "second-secret"), 1008);
    // Removing again answers the same.
    EXPECT_EQ(call("DELETE", "/api/v1/charge-points/CP-1/password").status, 200u);
}

// The password set over REST is the one the station signs in with, compared whole: one the check
// would read only in part (past 72 bytes, or up to a NUL byte) is refused with 422 and nothing is
// stored; the station signing in with more than the stored password is refused.
TEST_F(BasicAuthTest, TheStoredPasswordIsComparedWhole) {
    // The length is passed because a plain literal would end at the NUL: 7 + 1 + 6 = 14 bytes.
    const std::string nul_password("station\0secret", 14);
    const std::string umlauts = repeat("\xC3\xBC", 36);  // 72 bytes, 36 code points
    struct Case {
        std::string what, password;
        unsigned status;
        std::vector<std::string> refused;  // sign-ins refused after the change
    };
    // The refused sign-ins are the ones a partial comparison would admit. With 72 "k" stored, the
    // 76-byte "k...k-two" shares all 72 bytes bcrypt reads, so it must be turned away by its
    // length.
    const Case cases[] = {
        {"72 ASCII bytes", repeat("k", 72), 200, {repeat("k", 71), repeat("k", 72) + "-two", repeat("k", 100)}},
        {"73 ASCII bytes", repeat("m", 73), 422, {repeat("m", 72), repeat("m", 73)}},
        {"100 bytes", repeat("a", 100), 422, {repeat("a", 72), repeat("a", 100)}},
        {"a NUL byte", nul_password, 422, {"station", nul_password}},
        {"72 bytes of two-byte code points", umlauts, 200, {umlauts + "\xC3\xBC", repeat("\xC3\xBC", 35)}},
        {"74 bytes of two-byte code points", repeat("\xC3\xA9", 37), 422, {repeat("\xC3\xA9", 36)}},
        {"four-byte code points", repeat("\xF0\x9F\x94\x8B", 8), 200, {repeat("\xF0\x9F\x94\x8B", 7)}},
    };
    // Carried across cases: after the refused 73-byte change, the 72 "k" from the case before must
    // still sign in.
    std::string signs_in;  // the password stored last
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = scalar("SELECT ifnull(password_hash, 'none') FROM charge_points WHERE id = 'CP-1'");
        auto set = call("PUT", "/api/v1/charge-points/CP-1/password", password_body(c.password));
        EXPECT_EQ(set.status, c.status) << set.body;
        if (c.status == 200) {
            signs_in = c.password;
        } else {
            EXPECT_EQ(scalar("SELECT ifnull(password_hash, 'none') FROM charge_points WHERE id = 'CP-1'"), before);
        }
        if (!signs_in.empty()) {
            EXPECT_EQ(connect_as("CP-1", signs_in), 0);
        }
        for (const auto& other : c.refused) EXPECT_EQ(connect_as("CP-1", other), 1008) << other.size() << " bytes";
    }
}

TEST_F(CpApiTest, PasswordBodiesAreValidatedBeforeTheStationIsLookedUp) {
    ASSERT_EQ(call("POST", "/api/v1/charge-points", R"({"id":"CP-1"})").status, 201u);
    struct Case {
        std::string what, station, body;
        unsigned status;
        std::string error;  // exact, or a prefix ending in "..."
    };
    const std::string rule = "password: password must be 8–128 characters";
    // The expected errors pin the order of the checks: JSON shape (400), character count, byte
    // count, NUL (422), then the station lookup (404). 129 characters break both limits and report
    // the character rule, while 128 pass it and fail on bytes. Eight "ü" are 16 bytes but count as
    // 8 characters.
    const Case cases[] = {
        {"7 characters", "CP-1", password_body(repeat("p", 7)), 422, rule},
        {"129 characters", "CP-1", password_body(repeat("p", 129)), 422, rule},
        {"8 characters", "CP-1", password_body(repeat("p", 8)), 200, ""},
        {"72 bytes", "CP-1", password_body(repeat("p", 72)), 200, ""},
        {"73 bytes", "CP-1", password_body(repeat("p", 73)), 422, "password: password must be at most 72 bytes"},
        {"128 characters", "CP-1", password_body(repeat("p", 128)), 422, "password: password must be at most 72 bytes"},
        {"a NUL byte", "CP-1", password_body(std::string("nul\0byte-secret", 15)), 422,
         "password: password must not contain a NUL character"},
        {"8 multi-byte characters", "CP-1", password_body(repeat("ü", 8)), 200, ""},
        {"one-element array", "CP-1", R"(["array-secret"])", 200, ""},
        {"no password", "CP-1", R"({"pass":"x"})", 400, "Invalid JSON: ..."},
        {"number", "CP-1", R"({"password":12345678})", 400, "Invalid JSON: ..."},
        {"invalid body for an unknown station", "NOPE", R"({})", 400, "Invalid JSON: ..."},
        {"short password for an unknown station", "NOPE", password_body("short"), 422, rule},
        {"unknown station", "NOPE", password_body("long-enough"), 404, "Charge point 'NOPE' not found"},
    };
    for (const auto& c : cases) {
        const auto before = scalar("SELECT ifnull(password_hash, 'none') FROM charge_points WHERE id = 'CP-1'");
        auto r = call("PUT", "/api/v1/charge-points/" + c.station + "/password", c.body);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        const auto after = scalar("SELECT ifnull(password_hash, 'none') FROM charge_points WHERE id = 'CP-1'");
        if (c.status == 200) {
            EXPECT_NE(after, before) << c.what;
            continue;
        }
        EXPECT_EQ(after, before) << c.what;
        const auto error = json(r)["error"].get<std::string>();
        // Dropping the three dots leaves the prefix to match: "Invalid JSON: ..." becomes the 14
        // characters "Invalid JSON: ".
        if (c.error.ends_with("..."))
            EXPECT_TRUE(error.starts_with(c.error.substr(0, c.error.size() - 3))) << c.what << ": " << error;
        else
            EXPECT_EQ(error, c.error) << c.what;
    }
    EXPECT_EQ(call("DELETE", "/api/v1/charge-points/NOPE/password").body, error_body("Charge point 'NOPE' not found"));
}

}  // namespace
}  // namespace velkora::test::cpapi
