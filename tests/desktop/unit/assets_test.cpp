/*
 * Checks how application URLs are turned into embedded files: cutting the path, falling back to a
 * page, unpacking the stored bytes and choosing a content type. Most tests run against TestTable,
 * a small table of files compressed here with Brotli, and go through answer_asset_request or the
 * functions request_path and content_type_for. The last test instead reads the table embedded in
 * the build and follows the links of its entry page. The content security policy is checked as
 * plain text.
 */
#include "desktop/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <regex>
#include <vector>

namespace velkora::desktop {
namespace {

// The size variable works in both directions: it carries the buffer's capacity into the encoder
// and the number of bytes written back out. The final resize therefore has to come after the call,
// to drop the unused tail.
std::string brotli(std::string_view data) {
    std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                      reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

const std::string kIndex = "<!DOCTYPE html>\n<html lang=\"ru\"><body><div id=\"root\"></div></body></html>\n";
const std::string kScript = "console.log('bundle');\n";
const std::string kStyle = "body{margin:0}\n";
const std::string kGuide = "<!doctype html><p>guide</p>\n";

// A table like the dashboard's, plus a folder page for the "/index.html" fallback.
class TestTable {
public:
    // The file entries are given raw pointers into names_ and blobs_, so they are made in a second
    // loop after the last add. A push_back can reallocate a vector and move its strings, and short
    // strings keep their characters inside the object, so pointers taken earlier could dangle. For
    // the same reason nothing may be added once files_ is filled.
    TestTable(bool with_index = true) {
        if (with_index) add("/index.html", kIndex);
        add("/assets/index-Bbe7JCnk.js", kScript);
        add("/assets/index-DKn8bTrX.css", kStyle);
        add("/guide/index.html", kGuide);
        for (std::size_t i = 0; i < names_.size(); ++i)
            files_.push_back({names_[i].c_str(), reinterpret_cast<const unsigned char*>(blobs_[i].data()), blobs_[i].size()});
    }
    AssetTable table() const { return AssetTable(files_); }

private:
    void add(std::string name, std::string_view content) {
        names_.push_back(std::move(name));
        blobs_.push_back(brotli(content));
    }
    std::vector<std::string> names_, blobs_;
    std::vector<EmbeddedFile> files_;
};

TEST(AssetRequests, AnswerByThePathRules) {
    const TestTable test;
    const auto table = test.table();
    struct Case {
        std::string uri;
        std::string resolved;
        std::string type;
    };
    // A path without a file of its own gets its folder's page if there is one, otherwise the entry
    // page: "/guide" gives "/guide/index.html", while "/assets/" has no such page and gives
    // "/index.html". The last three rows name a stored script under another host or scheme and
    // still get the entry page, because the path counts only under the application's own origin.
    const std::vector<Case> cases{
        {"velkora://localhost", "/index.html", "text/html"},
        {"velkora://localhost/", "/index.html", "text/html"},
        {"velkora://localhost/index.html", "/index.html", "text/html"},
        {"velkora://localhost/charge-points", "/index.html", "text/html"},
        {"velkora://localhost/settings", "/index.html", "text/html"},
        {"velkora://localhost/index", "/index.html", "text/html"},
        {"velkora://localhost/assets/index-Bbe7JCnk.js", "/assets/index-Bbe7JCnk.js", "text/javascript"},
        {"velkora://localhost/assets/index-Bbe7JCnk.js?x=1", "/assets/index-Bbe7JCnk.js", "text/javascript"},
        {"velkora://localhost/assets/index%2DBbe7JCnk.js", "/assets/index-Bbe7JCnk.js", "text/javascript"},
        {"velkora://localhost/assets/index-DKn8bTrX.css#top", "/assets/index-DKn8bTrX.css", "text/css"},
        {"velkora://localhost/assets/", "/index.html", "text/html"},
        {"velkora://localhost/guide", "/guide/index.html", "text/html"},
        {"velkora://localhost/guide/", "/guide/index.html", "text/html"},
        {"velkora://otherhost/assets/index-Bbe7JCnk.js", "/index.html", "text/html"},
        {"velkora://localhostx/assets/index-Bbe7JCnk.js", "/index.html", "text/html"},
        {"https://example.com/assets/index-Bbe7JCnk.js", "/index.html", "text/html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        const auto answer = answer_asset_request(table, c.uri);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.resolved_path, c.resolved);
        EXPECT_EQ(answer.content_type, c.type);
        EXPECT_EQ(answer.body, *table.get(c.resolved));
    }
    // The loop compares bodies with what the same table returns, so this line compares one with
    // the original text and shows that the bytes were really decompressed.
    EXPECT_EQ(answer_asset_request(table, "velkora://localhost/assets/index-Bbe7JCnk.js").body, kScript);
}

TEST(AssetRequests, RequestPathsAreCutDecodedAndTrimmed) {
    // Query and fragment are cut off, one slash is dropped at the front and one at the end, and an
    // empty rest becomes "index.html"; "//x" therefore keeps one slash. A byte that is not valid
    // UTF-8, such as %FF, turns into U+FFFD, while a malformed escape such as %zz stays as
    // written. The expected text for %FF is split into two literals because the letter b would
    // otherwise be read as part of the hex escape.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"velkora://localhost", "index.html"},
        {"velkora://localhost/", "index.html"},
        {"velkora://localhost/a/b/", "a/b"},
        {"velkora://localhost/a?b/c", "a"},
        {"velkora://localhost/a#b", "a"},
        {"velkora://localhost/%D0%9F", "\xD0\x9F"},
        {"velkora://localhost/a%FFb", "a\xEF\xBF\xBD" "b"},
        {"velkora://localhost/%zz", "%zz"},
        {"velkora://localhost//x", "/x"},
        {"velkora://elsewhere/x", "index.html"},
    };
    for (const auto& [uri, path] : cases) EXPECT_EQ(request_path(uri), path) << uri;
}

TEST(AssetRequests, WithoutAnEntryPageAnUnknownPathIsAServerError) {
    const TestTable test(false);
    // With no entry page the last fallback fails too, which is answered with status 500 rather
    // than 404. The message carries the path without its leading slash.
    const auto answer = answer_asset_request(test.table(), "velkora://localhost/charge-points");
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.content_type, "text/plain");
    EXPECT_EQ(answer.body, "asset not found: charge-points");
}

TEST(AssetRequests, EachAnswerIsAFreshCopyOfTheStoredBytes) {
    const TestTable test;
    const auto table = test.table();
    auto first = table.get("/index.html");
    ASSERT_TRUE(first);
    // Overwriting the returned string must not reach the table, so the next get still yields the
    // original page.
    first->assign("changed");
    EXPECT_EQ(*table.get("/index.html"), kIndex);
    EXPECT_FALSE(table.get("/missing.js"));
}

TEST(AssetRequests, ContentTypesComeFromTheBytesThenTheExtension) {
    // Neither source wins in every case. The PNG signature overrides ".bin" and a doctype
    // identifies a path with no extension, but "a.svg" stays an SVG although its body looks like
    // HTML. Plain words say nothing about the type, so there the ".html" extension decides.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases{
        {"a.js", "let x;", "text/javascript"},
        {"a.mjs", "let x;", "text/javascript"},
        {"a.css", "body{}", "text/css"},
        {"a.json", "{}", "application/json"},
        {"a.html", "plain words", "text/html"},
        {"route", "<!DOCTYPE html><html>", "text/html"},
        {"a.svg", "<html>", "image/svg+xml"},
        {"a.bin", "\x89PNG\r\n\x1a\n....", "image/png"},
        {"a.unknown", "zz", "application/octet-stream"},
    };
    for (const auto& [path, body, type] : cases) EXPECT_EQ(content_type_for(path, body), type) << path;
}

TEST(AssetRequests, ThePolicyAllowsOnlyTheAppsOwnSchemeAndTheLocalApi) {
    const std::string csp(kContentSecurityPolicy);
    EXPECT_NE(csp.find("default-src 'self'"), std::string::npos);
    // The semicolon belongs to the search text: it shows that 'self' is the last source in the
    // directive, so no further script source can follow it unnoticed. The connect-src check below
    // works the same way.
    EXPECT_NE(csp.find("script-src 'self';"), std::string::npos);
    EXPECT_NE(csp.find("connect-src 'self' http://127.0.0.1:* http://localhost:* ws://127.0.0.1:*;"), std::string::npos);
    EXPECT_EQ(csp.find("wss:"), std::string::npos);
    EXPECT_EQ(csp.find("https:"), std::string::npos);
    EXPECT_EQ(csp.find("'unsafe-eval'"), std::string::npos);
}

// The table the build embeds (the dashboard's build, or the placeholder page until it lands).
TEST(EmbeddedDashboard, TheEntryPageNamesOnlyEmbeddedFiles) {
    const auto table = AssetTable::dashboard();
    ASSERT_FALSE(table.files().empty());
    EXPECT_EQ(table.files().front().path(), "/index.html");
    const auto index = table.get("/index.html");
    ASSERT_TRUE(index);
    EXPECT_TRUE(index->starts_with("<!DOCTYPE html>"));
    EXPECT_NE(index->find("<html lang=\"ru\">"), std::string::npos);
    EXPECT_NE(index->find("<div id=\"root\"></div>"), std::string::npos);

    // The raw string needs its own delimiter because the pattern contains a closing parenthesis
    // followed by a quote, which would end a plain raw string. Only links under "/assets/" are
    // matched.
    const std::regex reference(R"re((?:src|href)="(/assets/[^"]+)")re");
    int found = 0;
    for (std::sregex_iterator it(index->begin(), index->end(), reference), end; it != end; ++it, ++found) {
        const std::string path = (*it)[1];
        SCOPED_TRACE(path);
        const auto answer = answer_asset_request(table, std::string(kAppOrigin) + path);
        // Status 200 would prove little here, since an unknown path also gets the entry page. The
        // resolved path must equal the link itself.
        EXPECT_EQ(answer.resolved_path, path);
        EXPECT_EQ(answer.content_type, path.ends_with(".js") ? "text/javascript" : "text/css");
        EXPECT_FALSE(answer.body.empty());
    }
    EXPECT_EQ(found, 2);  // one script, one stylesheet
    // The entry page and its two links make three, so the table holds no file that the page does
    // not name.
    EXPECT_EQ(table.files().size(), 3u);
}

}  // namespace
}  // namespace velkora::desktop
