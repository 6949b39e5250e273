/*
 * Prepares keys and signatures with the openssl and minisign command-line tools and serves canned
 * replies over TLS on a port picked by the system. A test runs make_update_keys first, builds
 * HttpsStub from the resulting files, asks origin() for the address and fills the table with
 * set(). A background thread handles one connection at a time, while the test thread changes
 * routes and reads the request log under the same mutex.
 */
#pragma once
// A small HTTPS update server for the updater tests: 127.0.0.1, a certificate made by the test,
// GET answers from a table of paths.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sodium.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velkora::desktop::test {

// A file that cannot be opened yields an empty string, not an error.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string base64(std::string_view bytes) {
    // The length macro counts a terminating NUL: 3 input bytes give 5, of which 4 are text. The
    // resize below drops that last byte.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

// Returns 0 when the command succeeded; the tool's output is discarded.
inline int run_quietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Makes a self-signed certificate for 127.0.0.1 (cert.pem, key.pem) and a minisign key pair
// (k.pub, k.sec) in `dir`; false when a tool failed.
inline bool make_update_keys(const std::filesystem::path& dir) {
    // The address is given as a subjectAltName because clients match an IP address against that
    // entry. -nodes and -W leave both private keys without a password, so neither loading nor
    // signing stops to ask for one. The second tool runs only if the first succeeded.
    return run_quietly(std::string(VELKORA_OPENSSL) +
                       " req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " +
                       (dir / "key.pem").string() + " -out " + (dir / "cert.pem").string() +
                       " -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1") == 0 &&
           run_quietly(std::string(VELKORA_MINISIGN) + " -G -W -p " + (dir / "k.pub").string() + " -s " +
                       (dir / "k.sec").string()) == 0;
}

// Signs `file` with `dir`/k.sec; the signature file's text, Base64-encoded as manifests carry it.
inline std::string sign_update(const std::filesystem::path& dir, const std::filesystem::path& file) {
    const auto sig = file.string() + ".minisig";
    if (run_quietly(std::string(VELKORA_MINISIGN) + " -S -s " + (dir / "k.sec").string() + " -m " + file.string() +
                    " -x " + sig) != 0)
        throw std::runtime_error("minisign failed");
    return base64(read_file(sig));
}

// A one-thread HTTPS server on 127.0.0.1 answering GETs from a table of paths.
class HttpsStub {
public:
    struct Reply {
        int status = 200;
        std::string body;
    };

    HttpsStub(const std::filesystem::path& cert, const std::filesystem::path& key) {
        // Certificate, key and listening socket are set up before the thread starts, because
        // serve() uses them without a lock.
        ctx_ = SSL_CTX_new(TLS_server_method());
        if (SSL_CTX_use_certificate_file(ctx_, cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("cannot load the test certificate");
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // sin_port was left at 0, so the system picks a free port at bind, and getsockname reads
        // back which one.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("cannot listen");
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~HttpsStub() {
        // Set before the socket is shut down: the shutdown wakes a thread blocked in accept, which
        // then fails and ends serve().
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        // The thread may still be using ctx_ for a connection, so it has to end before the context
        // is freed.
        thread_.join();
        SSL_CTX_free(ctx_);
    }

    // Replaces an earlier reply for the same path, so a test can change the answer between two
    // requests.
    void set(const std::string& path, Reply reply) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(reply);
    }
    std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
    // Returns a copy, in order of arrival and including paths that were answered with 404.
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
            // A failed handshake, such as a client that rejects the certificate, skips the answer
            // but still reaches the cleanup, and the loop takes the next client.
            if (SSL_accept(ssl) == 1) answer(ssl);
            SSL_shutdown(ssl);
            SSL_free(ssl);
            ::close(client);
        }
    }

    void answer(SSL* ssl) {
        std::string request;
        char buffer[4096];
        // Reads up to the blank line that ends the headers, which may take several reads; a GET
        // has no body to wait for. A client that closes early gets no answer and is not logged.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0) return;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        // For "GET /a HTTP/1.1" start is 4 and the next space is at 6, so the path is "/a". A
        // query string would remain part of it.
        const auto start = request.find(' ') + 1;
        const std::string path = request.substr(start, request.find(' ', start) - start);
        Reply reply{404, "not found"};
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(path);
            // The reply is copied, so the lock is released before the slower network write.
            if (auto it = routes_.find(path); it != routes_.end()) reply = it->second;
        }
        std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " Stub\r\nConnection: close\r\n";
        // A 204 answer carries no body, so both the length header and the body are left out.
        if (reply.status != 204) response += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        response += "\r\n";
        if (reply.status != 204) response += reply.body;
        // On this blocking connection SSL_write returns only after the whole response is written,
        // so large bodies need no loop.
        SSL_write(ssl, response.data(), static_cast<int>(response.size()));
    }

    SSL_CTX* ctx_ = nullptr;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    // Atomic because the destructor sets it on one thread while serve() reads it on another.
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    // Guards routes_ and requests_; mutable so that the const requests() can lock it.
    mutable std::mutex mutex_;
    std::map<std::string, Reply> routes_;
    std::vector<std::string> requests_;
};

}  // namespace velkora::desktop::test
