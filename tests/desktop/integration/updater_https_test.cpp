// The updater against a local HTTPS update server with a certificate made for the test.
#include "desktop/updater.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

namespace velkora::desktop {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string base64(std::string_view bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

int shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// A one-thread HTTPS server on 127.0.0.1 answering GETs from a table of paths.
class HttpsStub {
public:
    struct Reply {
        int status = 200;
        std::string body;
    };

    HttpsStub(const fs::path& cert, const fs::path& key) {
        ctx_ = SSL_CTX_new(TLS_server_method());
        if (SSL_CTX_use_certificate_file(ctx_, cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("cannot load the test certificate");
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("cannot listen");
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~HttpsStub() {
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
        SSL_CTX_free(ctx_);
    }

    void set(const std::string& path, Reply reply) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(reply);
    }
    std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void serve() {
        while (!stopping_) {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) return;
            SSL* ssl = SSL_new(ctx_);
            SSL_set_fd(ssl, client);
            if (SSL_accept(ssl) == 1) answer(ssl);
            SSL_shutdown(ssl);
            SSL_free(ssl);
            ::close(client);
        }
    }

    void answer(SSL* ssl) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0) return;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        const auto start = request.find(' ') + 1;
        const std::string path = request.substr(start, request.find(' ', start) - start);
        Reply reply{404, "not found"};
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(path);
            if (auto it = routes_.find(path); it != routes_.end()) reply = it->second;
        }
        std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " Stub\r\nConnection: close\r\n";
        if (reply.status != 204) response += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        response += "\r\n";
        if (reply.status != 204) response += reply.body;
        SSL_write(ssl, response.data(), static_cast<int>(response.size()));
    }

    SSL_CTX* ctx_ = nullptr;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, Reply> routes_;
    std::vector<std::string> requests_;
};

class UpdaterHttps : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("velkora-updater-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        ASSERT_EQ(shell(std::string(VELKORA_OPENSSL) + " req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes" +
                        " -keyout " + (dir_ / "key.pem").string() + " -out " + (dir_ / "cert.pem").string() +
                        " -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1"),
                  0);
        ASSERT_EQ(shell(std::string(VELKORA_MINISIGN) + " -G -W -p " + (dir_ / "k.pub").string() + " -s " +
                        (dir_ / "k.sec").string()),
                  0);
        stub_ = std::make_unique<HttpsStub>(dir_ / "cert.pem", dir_ / "key.pem");

        settings_.endpoint = stub_->origin() +
                             "/site/applications/voveridadiv/updater/target/{{target}}-{{arch}}/version/v{{current_version}}";
        settings_.pubkey = base64(read(dir_ / "k.pub"));
        settings_.ca_file = (dir_ / "cert.pem").string();
        settings_.install_path = (dir_ / "installed" / "ampdeck").string();
        settings_.timeout_seconds = 10;
        fs::create_directories(dir_ / "installed");
        std::ofstream(settings_.install_path, std::ios::binary) << "\x7f" "ELF old build";
    }
    void TearDown() override {
        stub_.reset();
        fs::remove_all(dir_);
    }

    static constexpr const char* kManifestPath =
        "/site/applications/voveridadiv/updater/target/linux-x86_64/version/v0.1.0";

    // Publishes `bytes` as version 0.2.0, signed; `served` is what the server hands out.
    void publish(const std::string& bytes, const std::string& served) {
        std::ofstream(dir_ / "update.bin", std::ios::binary) << bytes;
        ASSERT_EQ(shell(std::string(VELKORA_MINISIGN) + " -S -s " + (dir_ / "k.sec").string() + " -m " +
                        (dir_ / "update.bin").string() + " -x " + (dir_ / "update.sig").string()),
                  0);
        stub_->set("/files/ampdeck-0.2.0", {200, served});
        const std::string manifest = R"({"version":"v0.2.0","notes":"Faster start","pub_date":"2026-12-01T10:00:00Z",)"
                                     R"("platforms":{"linux-x86_64":{"url":")" + stub_->origin() +
                                     R"(/files/ampdeck-0.2.0","signature":")" + base64(read(dir_ / "update.sig")) +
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
    auto none = updater.check();
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(*none);
    EXPECT_EQ(stub_->requests().back(), kManifestPath);

    stub_->set(kManifestPath, {200, R"({"version":"v0.1.0","url":"https://127.0.0.1/x","signature":"s"})"});
    auto same = updater.check();
    ASSERT_TRUE(same) << same.error();
    EXPECT_FALSE(*same);

    for (int status : {404, 500}) {
        stub_->set(kManifestPath, {status, "no"});
        auto failed = updater.check();
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), "the update server answered with status " + std::to_string(status));
    }
}

TEST_F(UpdaterHttps, AValidlySignedUpdateIsDownloadedAndInstalled) {
    const std::string build = std::string("\x7f" "ELF") + std::string(200000, 'n');
    publish(build, build);
    const Updater updater(settings_);
    auto offered = updater.check();
    ASSERT_TRUE(offered && *offered) << (offered ? "none" : offered.error());
    EXPECT_EQ((*offered)->version, "0.2.0");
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
    EXPECT_EQ(total, build.size());
    ASSERT_TRUE(updater.install(*bytes));
    EXPECT_EQ(read(settings_.install_path), build);
    EXPECT_EQ(fs::status(settings_.install_path).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

TEST_F(UpdaterHttps, ATamperedDownloadIsRefusedAndNothingIsInstalled) {
    const std::string build = std::string("\x7f" "ELF") + "signed build";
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
    auto refused = Updater(plain).check();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the update URL must use https: http://127.0.0.1:1/site/x");

    auto untrusted = settings_;
    untrusted.ca_file.reset();
    auto failed = Updater(untrusted).check();
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("update request failed: ")) << failed.error();

    auto installed = Updater(settings_).install("#!/bin/sh\necho not an update\n");
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "the update is not a Linux executable");
    EXPECT_EQ(read(settings_.install_path), "\x7f" "ELF old build");
}

}  // namespace
}  // namespace velkora::desktop
