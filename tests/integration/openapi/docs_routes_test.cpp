// The documentation routes of the real server: the document is the same bytes for every client
// and every start, needs no credentials, and the Swagger UI is served from memory under /docs/.
#include "support/server_fixture.hpp"

#include "interfaces/http/openapi/api_doc.hpp"
#include "support/http_client.hpp"

namespace velkora::server::test {
namespace {

using velkora::test::HttpClient;

class DocsRoutes : public ServerFixture {};

// Four fetches, two starts with two header lists each, are compared with the first body. The
// meaningless bearer token also gets 200, so credentials are not judged on this route.
TEST_F(DocsRoutes, TheDocumentIsTheSameBytesForEveryClientAndEveryStart) {
    std::string first;
    for (int start_no = 0; start_no < 2; ++start_no) {
        auto handle = start();
        HttpClient client(handle.api_port());
        for (const velkora::test::HeaderList& headers :
             {velkora::test::HeaderList{}, velkora::test::HeaderList{{"authorization", "Bearer not-a-token"}}}) {
            auto doc = client.get("/api-doc/openapi.json", headers);
            ASSERT_EQ(doc.status, 200u);
            EXPECT_EQ(doc.header("content-type"), "application/json");
            if (first.empty()) first = doc.body;
            EXPECT_EQ(doc.body, first);
        }
        stop(std::move(handle));
    }
    EXPECT_EQ(first, http::openapi::document_json());
    // A floor on the size, since an empty or stub document would also be the same everywhere.
    EXPECT_GT(first.size(), 100'000u);
}

TEST_F(DocsRoutes, SwaggerUiIsServedUnderDocsAndPointsAtTheDocument) {
    auto handle = start();
    HttpClient client(handle.api_port());

    // The trailing slash matters: a relative name such as swagger-initializer.js resolves under
    // /docs/ only when the page's address ends with it.
    auto redirect = client.get("/docs");
    EXPECT_EQ(redirect.status, 303u);
    EXPECT_EQ(redirect.header("location"), "/docs/");

    auto page = client.get("/docs/");
    ASSERT_EQ(page.status, 200u);
    EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");

    auto initializer = client.get("/docs/swagger-initializer.js");
    // The else branch fails the test without ending it, so the 404 and 405 checks below still run.
    if (initializer.status == 200u) {  // the npm files were there at build time
        EXPECT_NE(page.body.find("swagger-initializer.js"), std::string::npos);
        EXPECT_NE(initializer.body.find("url: \"/api-doc/openapi.json\""), std::string::npos);
        auto bundle = client.get("/docs/swagger-ui-bundle.js");
        EXPECT_EQ(bundle.status, 200u);
        EXPECT_EQ(bundle.header("content-type"), "text/javascript; charset=utf-8");
        EXPECT_GT(bundle.body.size(), 500'000u);
        EXPECT_EQ(client.get("/docs/swagger-ui.css").header("content-type"), "text/css; charset=utf-8");
        EXPECT_EQ(client.get("/docs/favicon-32x32.png").header("content-type"), "image/png");
    } else {
        ADD_FAILURE() << "Swagger UI files were not embedded (run scripts/setup.sh)";
    }
    // The second path would name the real document if its dots were resolved; 404 shows that they
    // are not.
    for (auto missing : {"/docs/nothing.js", "/docs/../api-doc/openapi.json", "/docs/index.html/x"})
        EXPECT_EQ(client.get(missing).status, 404u) << missing;
    // The path is known and only the method is wrong, hence 405 and not 404.
    EXPECT_EQ(client.post_json("/api-doc/openapi.json", "{}").status, 405u);
    stop(std::move(handle));
}

// With a limit of 3, the document, the redirect and the page use up the minute's allowance and the
// fourth request gets 429. Redirects therefore count like full answers.
TEST_F(DocsRoutes, DocumentationRequestsCountAgainstThePerClientLimit) {
    auto config = make_config();
    config.rate_limit.api_requests_per_minute = 3;
    auto handle = start(config);
    HttpClient client(handle.api_port());
    EXPECT_EQ(client.get("/api-doc/openapi.json").status, 200u);
    EXPECT_EQ(client.get("/docs").status, 303u);
    EXPECT_EQ(client.get("/docs/").status, 200u);
    EXPECT_EQ(client.get("/api-doc/openapi.json").status, 429u);
    stop(std::move(handle));
}

}  // namespace
}  // namespace velkora::server::test
