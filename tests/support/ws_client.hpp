#pragma once
// A blocking WebSocket client for tests: connects on loopback, offers subprotocols and an
// Authorization header, sends and reads frames with time limits. Pings from the server are
// answered only while the client reads; a client that stops reading stops answering pings.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::testing {

struct WsClientOptions {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;
    std::string path = "/ocpp/CP1";
    std::vector<std::string> subprotocols;           // joined with ", "; empty: no header
    std::optional<std::string> subprotocol_header;   // sent verbatim instead, when set
    std::optional<std::string> authorization;        // raw Authorization header value
    std::chrono::milliseconds timeout{5000};         // connect and handshake
};

struct WsFrame {
    enum class Kind { text, binary, closed, error, timeout };
    Kind kind = Kind::error;
    std::string data;            // text or binary payload; the error text for `error`
    std::uint16_t close_code = 0;
    std::string close_reason;
};

class WsClient {
public:
    static std::expected<WsClient, std::string> connect(const WsClientOptions& options);

    WsClient(WsClient&&) noexcept;
    WsClient& operator=(WsClient&&) noexcept;
    ~WsClient();

    // The server's Sec-WebSocket-Protocol answer; empty when it sent none.
    const std::string& subprotocol() const;
    // The local TCP port (the server's fallback id is "CP_" followed by it).
    std::uint16_t local_port() const;

    bool send_text(std::string_view text);
    bool send_binary(std::string_view data);
    bool send_ping();
    // Next text or binary frame, or the close/error/timeout that ends the wait.
    WsFrame read(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    // Sends a frame and reads the next one.
    WsFrame call(std::string_view text, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    // Pings and pongs seen by reads so far.
    int pings_received() const;
    int pongs_received() const;
    // Sends a close frame (code 1000) and waits briefly for the answer.
    void close();

    // "Basic " + base64(user ":" password).
    static std::string basic_auth(std::string_view user, std::string_view password);

    struct Impl;

private:
    explicit WsClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Opens a plain TCP connection and reports whether the server closed it without a byte of answer
// within `timeout` (true), or kept it open / answered (false).
bool tcp_closed_without_answer(std::uint16_t port, std::chrono::milliseconds timeout);

}  // namespace velkora::testing
