// What stations and clients send reaches the log only escaped, and a charge point id no station
// could use is refused on both roads that bring a new one (REST and the station's WebSocket path).
#include "support/server_fixture.hpp"

#include "support/http_client.hpp"
#include "support/stderr_file.hpp"
#include "support/ws_client.hpp"

#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace velkora::server::test {
namespace {

using Json = nlohmann::json;
using velkora::test::HeaderList;
using velkora::test::HttpClient;
using velkora::testing::WsClient;
using velkora::testing::WsClientOptions;
using velkora::testing::WsFrame;

// Signs in over REST and returns the header that later calls pass along. The status check is an
// EXPECT because ASSERT needs a void function; after a refused login the code runs on, and reading
// the missing token throws, which still fails the test.
HeaderList admin_login(HttpClient& client, const config::AppConfig& config) {
    auto logged_in = client.post_json(
        "/api/v1/auth/login", Json{{"username", config.admin.username}, {"password", config.admin.password}}.dump());
    EXPECT_EQ(logged_in.status, 200u) << logged_in.body;
    return {{"authorization", "Bearer " + Json::parse(logged_in.body)["data"]["token"].get<std::string>()}};
}

// The path goes out exactly as given, so a test can send bytes that a URL would normally carry
// percent-encoded.
WsClientOptions station(const ServerHandle& handle, std::string path) {
    WsClientOptions options;
    options.port = handle.ws_port();
    options.path = std::move(path);
    options.subprotocols = {"ocpp1.6"};
    return options;
}

// A station's and a client's texts shaped as log lines of their own, with a terminal escape.
TEST_F(ServerFixture, StationAndClientTextsReachTheLogEscaped) {
    // Redirected before the server starts and restored after it stops, so the lines of start and
    // shutdown are checked too.
    velkora::test::StderrToFile err("velkora-outside-text");
    ASSERT_TRUE(err.ok());
    auto handle = start();
    HttpClient client(handle.api_port());
    const auto auth = admin_login(client, handle.config());

    // Twelve characters: V, the line break, FORGED, the escape byte and [2J. The hex escape ends
    // at '[' because that is no hex digit.
    const std::string forged = "V\nFORGED\x1b[2J";  // fits the 20 characters of an id tag or a model
    // A raw string: the backslashes are real characters, so the line break shows as two characters
    // and the escape byte as four.
    const std::string escaped = R"(V\nFORGED\x1b[2J)";
    // Written raw, this id would leave a log line beginning with "B", which the loop below looks
    // for.
    auto created = client.post_json("/api/v1/charge-points", Json{{"id", "A\nB"}}.dump(), auth);
    EXPECT_EQ(created.status, 422u) << created.body;

    auto cp = WsClient::connect(station(handle, "/ocpp/CP-LOG"));
    ASSERT_TRUE(cp.has_value()) << cp.error();
    // Sends an OCPP call, [2, "m-Authorize", "Authorize", {...}] for example, and expects a result
    // (3), not an error (4). A failed ASSERT in here leaves only the lambda; the test goes on.
    const auto call = [&](std::string_view action, const Json& payload) {
        const auto answer = cp->call(Json::array({2, "m-" + std::string(action), action, payload}).dump());
        ASSERT_EQ(answer.kind, WsFrame::Kind::text);
        EXPECT_EQ(Json::parse(answer.data)[0], 3) << answer.data;
    };
    call("BootNotification", {{"chargePointVendor", forged}, {"chargePointModel", forged}});
    call("DataTransfer", {{"vendorId", forged}, {"messageId", forged}, {"data", forged}});
    call("Authorize", {{"idTag", forged}});
    cp->close();
    stop(std::move(handle));
    err.restore();

    const auto log = err.text();
    // Searches the whole log, so a colour code from the logger itself would fail this as well.
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
    std::istringstream lines(log);
    int escaped_lines = 0;
    for (std::string line; std::getline(lines, line);) {
        // A raw line break would end one line after "V" and begin the next with "FORGED".
        EXPECT_FALSE(line.starts_with("FORGED") || line.starts_with("B")) << line;
        // Counts lines, not occurrences: a line that names the text three times adds one.
        if (line.find(escaped) != std::string::npos) ++escaped_lines;
    }
    // BootNotification, DataTransfer and Authorize each name the texts at least once.
    EXPECT_GE(escaped_lines, 3) << log;
    // The key before the text ties the escaping to that field, which the count alone does not.
    EXPECT_NE(log.find("vendor_id=" + escaped), std::string::npos) << log;
    EXPECT_NE(log.find("id_tag=" + escaped), std::string::npos) << log;
}

TEST_F(ServerFixture, ChargePointIdsNoStationCouldUseAreRefusedOnBothRoads) {
    auto handle = start();
    HttpClient client(handle.api_port());
    const auto auth = admin_login(client, handle.config());

    // The id is a std::string so that it can hold a NUL; the name only labels failures.
    struct RestCase {
        const char* name;
        std::string id;
        std::string refusal;  // empty: created
    };
    // REST puts the field name "id: " before the reason; the WebSocket road has a prefix of its
    // own, so its table spells the texts out.
    const std::string controls = "id: id must not contain control characters or '/'";
    const std::string dots = "id: id must not be '.' or '..'";
    const std::string blanks = "id: id must not begin or end with white space";
    const std::string invisible = "id: id must not contain format characters (zero-width, direction or other invisible marks)";
    // Literals are split where a hex escape meets a hex digit: "\x85B" would be read as one
    // escape, too large for a char. The NUL case passes its length, 3, or the id would end at "A"
    // and be accepted. The last two rows mark the edges of refused ranges: U+200A lies just before
    // the zero-width space U+200B, and U+202F just after the override U+202E. Accepted ids must
    // differ from each other, since all are created in one database.
    const std::vector<RestCase> rest_cases = {
        {"line break", "A\nB", controls},
        {"NUL", std::string("A\0B", 3), controls},
        {"escape", "A\x1b[2J", controls},
        {"DEL", "A\x7f", controls},
        {"C1 next line", "A\xC2\x85" "B", controls},
        {"slash", "site/CP1", controls},
        {"dot", ".", dots},
        {"dot dot", "..", dots},
        {"leading blank", " CP1", blanks},
        {"trailing blank", "CP1 ", blanks},
        {"trailing no-break space", "CP1\xC2\xA0", blanks},
        {"ideographic space", "\xE3\x80\x80" "CP1", blanks},
        {"inner blank", "CP 1", ""},
        {"dots inside", "..CP.1", ""},
        {"Cyrillic", "Станция-1", ""},
        {"soft hyphen", "CP\xC2\xAD" "1", invisible},
        {"Arabic number sign", "\xD8\x80" "CP1", invisible},
        {"Arabic letter mark", "CP\xD8\x9C" "1", invisible},
        {"Mongolian vowel separator", "CP\xE1\xA0\x8E" "1", invisible},
        {"zero-width space", "CP\xE2\x80\x8B" "1", invisible},
        {"zero-width joiner", "CP\xE2\x80\x8D" "1", invisible},
        {"right-to-left mark", "CP1\xE2\x80\x8F", invisible},
        {"left-to-right embedding", "\xE2\x80\xAA" "CP1", invisible},
        {"right-to-left override", "CP\xE2\x80\xAE" "1", invisible},
        {"word joiner", "CP\xE2\x81\xA0" "1", invisible},
        {"invisible plus", "CP\xE2\x81\xA4" "1", invisible},
        {"left-to-right isolate", "CP\xE2\x81\xA6" "1", invisible},
        {"pop directional isolate", "CP\xE2\x81\xA9" "1", invisible},
        {"byte order mark", "\xEF\xBB\xBF" "CP1", invisible},
        {"interlinear annotation", "CP\xEF\xBF\xB9" "1", invisible},
        {"Egyptian format control", "CP\xF0\x93\x90\xBF" "1", invisible},
        {"language tag", "CP\xF3\xA0\x80\x81" "1", invisible},
        {"tag letter", "CP\xF3\xA0\x81\xA1" "1", invisible},
        {"no-break space inside", "CP\xC2\xA0" "1", ""},
        {"just below the marks", "CP\xE2\x80\x8A" "1", ""},
        {"just past the overrides", "CP\xE2\x80\xAF" "1", ""},
    };
    for (const auto& c : rest_cases) {
        SCOPED_TRACE(c.name);
        // dump() writes control characters as JSON escapes, so they reach the server inside a
        // valid body. It throws on malformed UTF-8, so each id has to be well formed.
        auto created = client.post_json("/api/v1/charge-points", Json{{"id", c.id}}.dump(), auth);
        if (c.refusal.empty()) {
            EXPECT_EQ(created.status, 201u) << created.body;
            continue;
        }
        EXPECT_EQ(created.status, 422u) << created.body;
        // Compares the whole text, so an id refused by the wrong rule fails too.
        EXPECT_EQ(Json::parse(created.body)["error"], c.refusal) << created.body;
    }

    // A station's path goes through the same rule before anything of it is stored.
    struct WsCase {
        // The path is what the station sends, the id what the server should take from it:
        // everything after "/ocpp/", with further slashes kept. "/ocpp/CP-9/" thus gives "CP-9/",
        // which is refused rather than trimmed.
        const char* path;
        std::string id;
        std::string refusal;  // empty: admitted
    };
    const std::vector<WsCase> ws_cases = {
        {"/ocpp/site/CP-9", "site/CP-9", "Invalid charge point id: id must not contain control characters or '/'"},
        {"/ocpp/CP-9/", "CP-9/", "Invalid charge point id: id must not contain control characters or '/'"},
        {"/ocpp/..", "..", "Invalid charge point id: id must not be '.' or '..'"},
        {"/ocpp/.", ".", "Invalid charge point id: id must not be '.' or '..'"},
        {"/ocpp/CP.9", "CP.9", ""},
        {"/ocpp/CP\xE2\x80\x8B" "9", "CP\xE2\x80\x8B" "9",
         "Invalid charge point id: id must not contain format characters (zero-width, direction or other invisible marks)"},
        {"/ocpp/\xE2\x80\xAE" "9PC", "\xE2\x80\xAE" "9PC",
         "Invalid charge point id: id must not contain format characters (zero-width, direction or other invisible marks)"},
        {"/ocpp/\xEF\xBB\xBF" "CP-9", "\xEF\xBB\xBF" "CP-9",
         "Invalid charge point id: id must not contain format characters (zero-width, direction or other invisible marks)"},
    };
    for (const auto& c : ws_cases) {
        SCOPED_TRACE(c.path);
        auto cp = WsClient::connect(station(handle, c.path));
        // The handshake succeeds even for a refused id; the refusal follows as a close frame,
        // which can carry the reason.
        ASSERT_TRUE(cp.has_value()) << cp.error();
        if (c.refusal.empty()) {
            auto answer = cp->call(R"([2,"b1","BootNotification",{"chargePointVendor":"V","chargePointModel":"M"}])");
            ASSERT_EQ(answer.kind, WsFrame::Kind::text);
            // Nobody created this id over REST: connecting and booting were enough to register it.
            EXPECT_EQ(client.get("/api/v1/charge-points/" + c.id, auth).status, 200u);
            cp->close();
            continue;
        }
        auto frame = cp->read(5000ms);
        ASSERT_EQ(frame.kind, WsFrame::Kind::closed);
        // 1008 is the WebSocket code for a policy violation. A close reason may take at most 123
        // bytes; the longest one here has 111, so it arrives whole.
        EXPECT_EQ(frame.close_code, 1008);
        EXPECT_EQ(frame.close_reason, c.refusal);
        EXPECT_EQ(query([&](SQLite::Database& db) {
                      // count(*) yields one row even when nothing matches, so the step needs no
                      // check. Parameters are numbered from 1, columns from 0.
                      SQLite::Statement st(db, "SELECT count(*) FROM charge_points WHERE id = ?");
                      st.bind(1, c.id);
                      st.executeStep();
                      return st.getColumn(0).getInt();
                  }),
                  0);
    }

    // An id stored before the rule stays readable.
    query([](SQLite::Database& db) {
        // Written straight into the table, because REST would refuse the trailing blank.
        db.exec("INSERT INTO charge_points (id, vendor, model, registered_at, updated_at, status) "
                "VALUES ('OLD ', 'V', 'M', '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00', 'Offline')");
        return 0;
    });
    // %20 stands for the trailing blank. Lookup must neither trim the id nor apply the rule for
    // new ones, or stations already stored would become unreachable.
    auto old = client.get("/api/v1/charge-points/OLD%20", auth);
    EXPECT_EQ(old.status, 200u) << old.body;
    EXPECT_EQ(Json::parse(old.body)["data"]["id"], "OLD ");
    stop(std::move(handle));
}

}  // namespace
}  // namespace velkora::server::test
