// The updater against a local HTTPS update server with a certificate made for the test.
#include "desktop/updater.hpp"
#include "stub/https_stub.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace velkora::desktop {
namespace {

namespace fs = std::filesystem;
using test::base64;
using test::HttpsStub;
using Updater = ::velkora::desktop::Updater;

std::string read(const fs::path& path) { return test::read_file(path); }

// Gives each test its own key pair, certificate, running stub and an "installed" file holding an
// old build, so a test can tell a replaced file from an untouched one.
class UpdaterHttps : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel test processes apart; tests within one process reuse the
        // name, which works because TearDown removes the directory.
        dir_ = fs::temp_directory_path() / ("velkora-updater-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // Has to come before the stub, which loads cert.pem and key.pem in its constructor.
        ASSERT_TRUE(test::make_update_keys(dir_));
        stub_ = std::make_unique<HttpsStub>(dir_ / "cert.pem", dir_ / "key.pem");

        // The updater fills in the doubled braces. For target linux, arch x86_64 and current
        // version 0.1.0 the path becomes kManifestPath, so the tests are tied to that platform and
        // version.
        settings_.endpoint = stub_->origin() +
                             "/site/applications/voveridadiv/updater/target/{{target}}-{{arch}}/version/v{{current_version}}";
        settings_.pubkey = base64(read(dir_ / "k.pub"));
        // The certificate is self-signed, so it has to serve as its own authority for the
        // connection to be accepted.
        settings_.ca_file = (dir_ / "cert.pem").string();
        settings_.install_path = (dir_ / "installed" / "ampdeck").string();
        settings_.timeout_seconds = 10;
        fs::create_directories(dir_ / "installed");
        // The literal is split because a hex escape takes every hex digit that follows: "\x7fELF"
        // would read the E as part of the number.
        std::ofstream(settings_.install_path, std::ios::binary) << "\x7f" "ELF old build";
    }
    void TearDown() override {
        // Destroying the stub joins its thread. The pointer may be null if SetUp stopped early,
        // which reset accepts.
        stub_.reset();
        fs::remove_all(dir_);
    }

    static constexpr const char* kManifestPath =
        "/site/applications/voveridadiv/updater/target/linux-x86_64/version/v0.1.0";

    // Publishes `bytes` as version 0.2.0, signed; `served` is what the server hands out.
    void publish(const std::string& bytes, const std::string& served) {
        // The signature covers `bytes`, while the download route returns `served`; passing two
        // different strings imitates a file altered after signing.
        std::ofstream(dir_ / "update.bin", std::ios::binary) << bytes;
        const auto signature = test::sign_update(dir_, dir_ / "update.bin");
        stub_->set("/files/ampdeck-0.2.0", {200, served});
        const std::string manifest = R"({"version":"v0.2.0","notes":"Faster start","pub_date":"2026-12-01T10:00:00Z",)"
                                     R"("platforms":{"linux-x86_64":{"url":")" + stub_->origin() +
                                     R"(/files/ampdeck-0.2.0","signature":")" + signature +
                                     R"("}}})";
        stub_->set(kManifestPath, {200, manifest});
    }

    fs::path dir_;
    std::unique_ptr<HttpsStub> stub_;
    UpdaterSettings settings_;
};

TEST_F(UpdaterHttps, NoUpdateWhenTheServerOffersNothingNewer) {
    const Updater updater(settings_);
    stub_->set(kManifestPath, {204, ""});
    // The result has two layers: an error if the check failed, otherwise an optional that is empty
    // when there is no update.
    auto none = updater.check();
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(*none);
    EXPECT_EQ(stub_->requests().back(), kManifestPath);

    // Offers the version already running, 0.1.0, in the flat form without "platforms"; an equal
    // version is no update.
    stub_->set(kManifestPath, {200, R"({"version":"v0.1.0","url":"https://127.0.0.1/x","signature":"s"})"});
    auto same = updater.check();
    ASSERT_TRUE(same) << same.error();
    EXPECT_FALSE(*same);

    // Other statuses are reported as errors, so a broken server is not mistaken for being up to
    // date.
    for (int status : {404, 500}) {
        stub_->set(kManifestPath, {status, "no"});
        auto failed = updater.check();
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), "the update server answered with status " + std::to_string(status));
    }
}

TEST_F(UpdaterHttps, AValidlySignedUpdateIsDownloadedAndInstalled) {
    // At 200,004 bytes the body exceeds the 16 KB limit of a TLS record, so it has to be put
    // together from several.
    const std::string build = std::string("\x7f" "ELF") + std::string(200000, 'n');
    publish(build, build);
    const Updater updater(settings_);
    auto offered = updater.check();
    ASSERT_TRUE(offered && *offered) << (offered ? "none" : offered.error());
    EXPECT_EQ((*offered)->version, "0.2.0");
    // The manifest's "notes" and "pub_date" come out as "body" and "date", and the version loses
    // its leading "v".
    EXPECT_EQ((*offered)->to_json(), R"({"version":"0.2.0","body":"Faster start","date":"2026-12-01T10:00:00Z"})");

    std::uint64_t last = 0;
    std::optional<std::uint64_t> total;
    auto bytes = updater.download(**offered, [&](std::uint64_t done, std::optional<std::uint64_t> of) {
        last = done;
        total = of;
    });
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(*bytes, build);
    EXPECT_EQ(last, build.size());
    // The stub sends Content-Length, so the total is known during the download.
    EXPECT_EQ(total, build.size());
    ASSERT_TRUE(updater.install(*bytes));
    EXPECT_EQ(read(settings_.install_path), build);
    // The old file was written by an ofstream and had no execute bit, so the install must have set
    // it.
    EXPECT_EQ(fs::status(settings_.install_path).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

TEST_F(UpdaterHttps, ATamperedDownloadIsRefusedAndNothingIsInstalled) {
    const std::string build = std::string("\x7f" "ELF") + "signed build";
    // Both builds are 16 bytes long with the same ELF start, so neither size nor header gives the
    // change away; only the signature does.
    publish(build, std::string("\x7f" "ELF") + "evil build!!");
    const Updater updater(settings_);
    auto offered = updater.check();
    ASSERT_TRUE(offered && *offered);
    auto bytes = updater.download(**offered);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error(), "the update was refused: signature verification failed");
    EXPECT_EQ(read(settings_.install_path), "\x7f" "ELF old build");
}

TEST_F(UpdaterHttps, OnlyHttpsIsSpokenAndOnlyExecutablesAreInstalled) {
    auto plain = settings_;
    plain.endpoint = "http://127.0.0.1:1/site/x";
    // Refused for its scheme alone, so nothing needs to listen on that port.
    auto refused = Updater(plain).check();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the update URL must use https: http://127.0.0.1:1/site/x");

    auto untrusted = settings_;
    // Without ca_file the self-signed certificate is not trusted, and the request fails before any
    // answer is read.
    untrusted.ca_file.reset();
    auto failed = Updater(untrusted).check();
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("update request failed: ")) << failed.error();

    // install looks at the content itself, without a download before it: a script lacks the ELF
    // marker and the old build stays.
    auto installed = Updater(settings_).install("#!/bin/sh\necho not an update\n");
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "the update is not a Linux executable");
    EXPECT_EQ(read(settings_.install_path), "\x7f" "ELF old build");
}

}  // namespace
}  // namespace velkora::desktop
