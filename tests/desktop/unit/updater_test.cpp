/*
 * Checks the steps of an update that need no network: comparing versions, filling in the endpoint,
 * reading the manifest and verifying the signature of the downloaded file. The manifest tests use
 * literal JSON and the default UpdaterSettings, whose platform is linux-x86_64 and whose current
 * version is 0.1.0. The signature tests run the real minisign program in a temporary folder and
 * pass its files to verify_minisign, either as they are or encoded with the local base64 helper.
 */
#include "desktop/minisign.hpp"
#include "desktop/updater.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace velkora::desktop {
namespace {

namespace fs = std::filesystem;

// The length libsodium reports includes the terminating zero that it also writes, so the last
// character is dropped at the end. Three input bytes, for example, need a buffer of five and give
// four characters.
std::string base64(std::string_view bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

// Reads in binary mode so that the bytes match what was signed. A file that cannot be opened gives
// an empty string.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(UpdateVersions, SemanticVersionsCompareWithLeadingVsIgnored) {
    // Numeric pre-release parts compare as numbers, so rc.2 comes before rc.10, and a word ranks
    // above a number, so "alpha" is newer than "1". A pre-release is older than its release, and
    // build metadata after the plus sign does not count.
    const std::vector<std::tuple<std::string, std::string, int>> cases{
        {"0.2.0", "0.1.0", 1},      {"v0.2.0", "0.1.0", 1},   {"0.1.0", "0.1.0", 0},
        {"v0.1.0", "0.1.0", 0},     {"vv0.1.0", "0.1.0", 0},  {"0.0.9", "0.1.0", -1},
        {"0.10.0", "0.9.0", 1},     {"1.0.0-rc.1", "1.0.0", -1}, {"1.0.0-rc.2", "1.0.0-rc.10", -1},
        {"1.0.0-alpha", "1.0.0-1", 1}, {"1.0.0+build.5", "1.0.0", 0},
    };
    for (const auto& [a, b, expected] : cases) EXPECT_EQ(compare_versions(a, b), expected) << a << " vs " << b;
    // These give no result at all instead of an order. Among them are a leading zero in "01.2.3"
    // and an empty pre-release in "1.2.3-".
    for (std::string bad : {"", "1", "1.2", "1.2.x", "01.2.3", "1.2.3-", "one"})
        EXPECT_FALSE(compare_versions(bad, "0.1.0")) << bad;
}

TEST(UpdateEndpoint, PlaceholdersAreReplacedPlainAndPercentEncoded) {
    UpdaterSettings settings;
    settings.endpoint = "https://u.example/t/{{target}}-{{arch}}/version/v{{current_version}}";
    EXPECT_EQ(expand_endpoint(settings), "https://u.example/t/linux-x86_64/version/v0.1.0");
    // Braces may arrive percent-encoded, with hex digits in either case, and are still recognised
    // as placeholders.
    settings.endpoint = "https://u.example/%7B%7Btarget%7D%7D/%7b%7barch%7d%7d";
    EXPECT_EQ(expand_endpoint(settings), "https://u.example/linux/x86_64");
}

TEST(UpdateManifest, OffersOnlyANewerVersionForThisPlatform) {
    const UpdaterSettings settings;
    // With both optionals empty, the manifest was read without error but offers nothing, as
    // happens for an equal or older version.
    struct Case {
        std::string body;
        std::optional<std::string> offered;  // version offered
        std::optional<std::string> error;    // failure text fragment
    };
    // The version may come from "name" instead of "version", and a leading v is removed from what
    // is reported. Under "platforms" the key is target and architecture joined by a hyphen, so a
    // manifest with only a Windows entry is an error here, not a silent "no update".
    const std::vector<Case> cases{
        {R"({"version":"0.2.0","url":"https://u/x","signature":"s"})", "0.2.0", {}},
        {R"({"version":"v0.2.0","notes":"n","pub_date":"2026-01-02T03:04:05Z","url":"https://u/x","signature":"s"})",
         "0.2.0", {}},
        {R"({"name":"0.3.1","platforms":{"linux-x86_64":{"url":"https://u/x","signature":"s"}}})", "0.3.1", {}},
        {R"({"version":"0.1.0","url":"https://u/x","signature":"s"})", std::nullopt, {}},
        {R"({"version":"v0.1.0","url":"https://u/x","signature":"s"})", std::nullopt, {}},
        {R"({"version":"0.0.5","url":"https://u/x","signature":"s"})", std::nullopt, {}},
        {R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"https://u/x","signature":"s"}}})", {},
         "no entry for platform linux-x86_64"},
        {R"({"version":"0.2.0","signature":"s"})", {}, "missing `url` or `signature`"},
        {R"({"version":"0.2.0","url":"https://u/x","signature":"s","pub_date":"yesterday"})", {}, "pub_date"},
        {R"({"url":"https://u/x","signature":"s"})", {}, "missing field `version`"},
        {R"({"version":"two","url":"https://u/x","signature":"s"})", {}, "not a semantic version"},
        {R"([1,2])", {}, "not a JSON object"},
        {"not json", {}, "not a JSON object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto read = read_manifest(c.body, settings);
        if (c.error) {
            ASSERT_FALSE(read);
            EXPECT_NE(read.error().find(*c.error), std::string::npos) << read.error();
            continue;
        }
        ASSERT_TRUE(read) << read.error();
        // The result has two layers: the outer one tells whether the manifest could be read, the
        // inner one whether it holds an update to offer.
        ASSERT_EQ(read->has_value(), c.offered.has_value());
        if (c.offered) {
            EXPECT_EQ((*read)->version, *c.offered);
        }
    }
    const auto full = read_manifest(
        R"({"version":"0.2.0","notes":"Fixes","pub_date":"2026-01-02T03:04:05Z","url":"https://u/x","signature":"s"})",
        settings);
    ASSERT_TRUE(full && *full);
    // In the JSON form "notes" becomes "body" and "pub_date" becomes "date", while the URL and the
    // signature are left out.
    EXPECT_EQ((*full)->to_json(), R"({"version":"0.2.0","body":"Fixes","date":"2026-01-02T03:04:05Z"})");
}

// Keys and signatures made by the minisign tool itself.
class Minisign : public testing::Test {
protected:
    // The process id in the folder name keeps test processes that run at the same time apart. Only
    // key a signs the file; key b exists to be the wrong one. The text after -t becomes the
    // trusted comment, which one of the tests alters later.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("velkora-minisign-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        make_key("a");
        make_key("b");
        // The literal is split because the E of "ELF" is a hex digit and would be read as part of
        // the escape. The temporary stream closes at the end of this statement, so the file is
        // complete before minisign signs it.
        std::ofstream(dir_ / "update.bin", std::ios::binary) << "\x7f" "ELF new build";
        ASSERT_EQ(run(std::string(VELKORA_MINISIGN) + " -S -s " + (dir_ / "a.sec").string() + " -m " +
                      (dir_ / "update.bin").string() + " -x " + (dir_ / "update.sig").string() + " -t 'ampdeck 0.2.0'"),
                  0);
    }
    void TearDown() override { fs::remove_all(dir_); }

    static int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }
    // The -W option creates the key without a password, so the tool does not stop to ask for one.
    void make_key(const std::string& name) {
        ASSERT_EQ(run(std::string(VELKORA_MINISIGN) + " -G -W -p " + (dir_ / (name + ".pub")).string() + " -s " +
                      (dir_ / (name + ".sec")).string()),
                  0);
    }
    std::string pub(const std::string& name) const { return base64(read(dir_ / (name + ".pub"))); }
    std::string signature() const { return base64(read(dir_ / "update.sig")); }
    std::string file() const { return read(dir_ / "update.bin"); }

    fs::path dir_;
};

TEST_F(Minisign, AValidSignatureVerifiesInBothForms) {
    // Keys and signatures are accepted as base64 of the whole minisign file, comment lines
    // included, and also as the plain text of that file.
    EXPECT_TRUE(verify_minisign(pub("a"), signature(), file()));
    EXPECT_TRUE(verify_minisign(read(dir_ / "a.pub"), read(dir_ / "update.sig"), file()));
}

TEST_F(Minisign, TamperedFilesSignaturesCommentsAndOtherKeysAreRefused) {
    auto tampered = file();
    // Flips the lowest bit of the last byte, turning the final "d" into "e" while the length stays
    // the same.
    tampered.back() ^= 1;
    EXPECT_EQ(verify_minisign(pub("a"), signature(), tampered).error(), "signature verification failed");
    EXPECT_EQ(verify_minisign(pub("b"), signature(), file()).error(), "the signature was made with another key");

    auto sig = read(dir_ / "update.sig");
    const auto comment = sig.find("ampdeck 0.2.0");
    ASSERT_NE(comment, std::string::npos);
    // The replacement has the same 13 characters in length, and the signature over the file itself
    // is untouched. What fails is the second signature, which covers the trusted comment.
    sig.replace(comment, 13, "ampdeck 9.9.9");
    EXPECT_EQ(verify_minisign(pub("a"), base64(sig), file()).error(), "trusted comment verification failed");

    EXPECT_EQ(verify_minisign(pub("a"), base64("garbage"), file()).error(), "malformed signature");
    EXPECT_EQ(verify_minisign("", signature(), file()).error(), "invalid update public key");
}

}  // namespace
}  // namespace velkora::desktop
