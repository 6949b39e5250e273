// The whole API over HTTP/1.1 and over HTTP/2 on the one port: same answers through
// authentication, body reading, routing, CORS and request ids; a clean stop with HTTP/2 open.
#include "support/server_fixture.hpp"

#include "support/h2_client.hpp"
#include "support/http_client.hpp"
#include "support/process_stats.hpp"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

namespace velkora::server::test {
namespace {

using Json = nlohmann::json;
using velkora::test::comparable_headers;
using velkora::test::H2Client;
using velkora::test::HeaderList;
using velkora::test::HttpClient;
using velkora::test::resident_bytes;

// A status of 0 sets no expected value: the two protocols then only have to agree with each other.
// The label also becomes part of the request id.
struct Case {
    std::string label;
    std::string method;
    std::string target;
    std::string body;
    HeaderList headers;
    unsigned status;
};

// Runs a command and gives its standard output.
std::string run(const std::string& command) {
    std::string out;
    // The command goes through the shell, and its error output is not captured. A pipe that cannot
    // be opened gives an empty string, just like a command that prints nothing.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> chunk{};
        while (auto n = std::fread(chunk.data(), 1, chunk.size(), pipe)) out.append(chunk.data(), n);
        ::pclose(pipe);
    }
    return out;
}

TEST_F(ServerFixture, TheApiAnswersAlikeOverHttp11AndHttp2) {
    auto config = make_config();
    config.cors.allowed_origins = {"http://dash.example"};
    // The 18 cases are sent once per protocol, 36 requests from one address, and ten of them go to
    // the login route. The limits are raised so that none of them turns into a 429.
    config.rate_limit.api_requests_per_minute = 1000;
    config.rate_limit.login_attempts_per_minute = 1000;
    auto handle = start(config);
    HttpClient h1(handle.api_port());
    H2Client h2(handle.api_port());

    const auto credentials = Json{{"username", config.admin.email}, {"password", config.admin.password}}.dump();
    // The token is issued over HTTP/2 and then used on both connections.
    auto login = h2.request("POST", "/api/v1/auth/login", credentials, {{"content-type", "application/json"}});
    ASSERT_EQ(login.status, 200u) << login.body;
    const auto token = Json::parse(login.body)["data"]["token"].get<std::string>();
    const HeaderList json{{"content-type", "application/json"}};
    const HeaderList bearer{{"authorization", "Bearer " + token}};
    // The user name alone is 1 MiB, so the whole body is a little more than that. It is valid
    // JSON, which leaves its size as the reason for the 413.
    const std::string over_limit = "{\"username\":\"" + std::string(1024 * 1024, 'u') + "\",\"password\":\"p\"}";

    const std::vector<Case> cases{
        {"public document", "GET", "/api-doc/openapi.json", "", {}, 200},
        {"authed", "GET", "/api/v1/auth/me", "", bearer, 200},
        {"authed list", "GET", "/api/v1/users?page=1&limit=5", "", bearer, 200},
        {"transaction list", "GET", "/api/v1/transactions?page=1&limit=5", "", bearer, 200},
        {"no token", "GET", "/api/v1/users", "", {}, 401},
        {"bad token", "GET", "/api/v1/users", "", {{"authorization", "Bearer nope"}}, 401},
        {"unknown station", "GET", "/api/v1/charge-points/NO-SUCH-CP", "", bearer, 404},
        {"bad query", "GET", "/api/v1/users?page=x", "", bearer, 400},
        {"unknown path", "GET", "/api/v1/no-such-thing", "", bearer, 404},
        {"unrouted method", "DELETE", "/api/v1/auth/me", "", bearer, 405},
        {"wrong password", "POST", "/api/v1/auth/login", R"({"username":"admin@x","password":"wrong"})", json, 401},
        {"wrong shape", "POST", "/api/v1/auth/login", "{}", json, 422},
        {"malformed", "POST", "/api/v1/auth/login", R"({"username":)", json, 400},
        {"not json", "POST", "/api/v1/auth/login", credentials, {}, 415},
        {"over the limit", "POST", "/api/v1/auth/login", over_limit, json, 413},
        {"preflight", "OPTIONS", "/api/v1/users", "",
         {{"origin", "http://dash.example"}, {"access-control-request-method", "GET"}}, 200},
        {"cors", "GET", "/api/v1/auth/me", "", {bearer[0], {"origin", "http://dash.example"}}, 200},
        {"live events without upgrade", "GET", "/api/v1/notifications/ws?token=" + token, "", {}, 0},
    };
    for (const auto& tc : cases) {
        auto headers = tc.headers;
        // Both protocols send the same id, so the echoed header can be compared like the others
        // and must come back unchanged.
        headers.emplace_back("x-request-id", "rid-" + tc.label);
        const auto one = h1.request(tc.method, tc.target, tc.body, headers);
        const auto two = h2.request(tc.method, tc.target, tc.body, headers);
        // The fixed status is checked on the HTTP/1.1 answer; HTTP/2 is then compared with that
        // answer, which covers it too.
        if (tc.status != 0) {
            EXPECT_EQ(one.status, tc.status) << tc.label << ": " << one.body;
        }
        EXPECT_EQ(two.status, one.status) << tc.label;
        EXPECT_EQ(two.body, one.body) << tc.label;
        // The remaining count drops with each request, so its value differs between the two
        // answers. It is left out here, and below only its presence is compared.
        EXPECT_EQ(comparable_headers(two, {"x-ratelimit-remaining"}), comparable_headers(one, {"x-ratelimit-remaining"}))
            << tc.label;
        EXPECT_EQ(two.header("x-ratelimit-remaining").has_value(), one.header("x-ratelimit-remaining").has_value())
            << tc.label;
        EXPECT_EQ(two.header("x-request-id"), "rid-" + tc.label);
    }

    // A stock client speaking HTTP/2 with prior knowledge sees the same.
    if (!run("command -v curl").empty()) {
        // Reached only where curl is installed; elsewhere this part is skipped without a failure.
        const auto url = "http://127.0.0.1:" + std::to_string(handle.api_port());
        const auto body_file = (dir_.path() / "curl-body").string();
        // The headers go to standard output and the body to a file, so the status line can be
        // checked first and the body compared by itself.
        const auto head = run("curl -s --http2-prior-knowledge -D - -o " + body_file + " -H 'authorization: Bearer " +
                              token + "' " + url + "/api/v1/auth/me");
        EXPECT_TRUE(head.starts_with("HTTP/2 200")) << head;
        std::ifstream in(body_file);
        const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(body, h1.get("/api/v1/auth/me", bearer).body);
    }
    stop(std::move(handle));
}

// Clients that grant no window and ask for the largest embedded file on every stream they may
// open: the server answers from the file's one copy, so its memory stays where it was.
TEST_F(ServerFixture, ClientsThatDoNotReadDoNotPinCopiesOfEmbeddedFiles) {
    auto config = make_config();
    // The 300 stalled requests and the two ordinary ones come from one address and have to stay
    // under the limit.
    config.rate_limit.api_requests_per_minute = 1000;
    auto handle = start(config);
    const std::string bundle = "/docs/swagger-ui-bundle.js";
    const auto expected = HttpClient(handle.api_port()).get(bundle);
    ASSERT_EQ(expected.status, 200u);
    // Makes sure the file is big enough for the test to mean something: 300 copies of even 1 MB
    // would far exceed the 64 MiB allowed below.
    ASSERT_GT(expected.body.size(), 1'000'000u);

    // Taken after one full download, so memory that the first request needs once is already in the
    // baseline.
    const auto before = resident_bytes();
    std::vector<std::unique_ptr<H2Client>> stalled;
    for (int c = 0; c < 3; ++c) {
        // The clients stay in the vector so that their connections and open streams last until the
        // memory has been measured.
        stalled.push_back(std::make_unique<H2Client>(handle.api_port(), std::chrono::seconds(10), 0));
        auto& client = *stalled.back();
        // Each client opens 100 streams, 300 in all. HTTP/2 flow control covers bodies but not
        // headers, so the status arrives although no body may be sent. Waiting for it ensures that
        // the server has begun all the answers before the measurement.
        auto heads = client.wait_for_heads(
            client.submit(std::vector<velkora::test::H2Request>(100, velkora::test::H2Request{"GET", bundle, "", {}})));
        for (const auto& head : heads) EXPECT_EQ(head.status, 200u);
    }
    // 300 copies would be over 500 MB.
    EXPECT_LT(resident_bytes(), before + 64 * 1024 * 1024);
    // Drops the stalled connections before a normal client reads the file in full, which shows
    // that the server still serves it unchanged afterwards.
    stalled.clear();

    H2Client reader(handle.api_port());
    auto got = reader.request("GET", bundle);
    EXPECT_EQ(got.status, 200u);
    EXPECT_EQ(got.body, expected.body);
    stop(std::move(handle));
}

TEST_F(ServerFixture, StopsCleanlyWithAnHttp2ConnectionOpen) {
    log::Capture capture;
    auto handle = start();
    H2Client h2(handle.api_port());
    EXPECT_EQ(h2.request("GET", "/api-doc/openapi.json").status, 200u);
    stop(std::move(handle));  // the connection stays open up to here
    // The connection must end from the server's side, since h2 is still in scope and nothing here
    // closes it.
    EXPECT_TRUE(h2.wait_closed());
    EXPECT_TRUE(h2.goaway_received());
    // Error code 0 in a GOAWAY frame is NO_ERROR, the code for an orderly shutdown.
    EXPECT_EQ(h2.goaway_error(), 0u);
    EXPECT_TRUE(capture.contains("👋 Velkora CSMS shutdown complete"));
}

}  // namespace
}  // namespace velkora::server::test
