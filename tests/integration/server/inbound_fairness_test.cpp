// Unfinished inbound messages on the station port, through the whole server: peers that send
// large messages as fragments (answering pings between them) take turns being let go at the
// bounds while an honest booted station is answered throughout; a message that stops growing, or
// grows too slowly, ends its connection.
#include "support/server_fixture.hpp"

#include "support/run_async.hpp"
#include "support/ws_client.hpp"

#include <boost/asio/buffers_iterator.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

namespace velkora::server::test {
namespace {

using velkora::testing::WsClient;
using velkora::testing::WsClientOptions;
using velkora::testing::WsFrame;
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// A station written by hand: it sends one text message as fragments that never end, and answers
// the server's pings while it does.
class FragmentingPeer {
public:
    FragmentingPeer(std::uint16_t port, const std::string& id) {
        boost::system::error_code ec;
        socket_.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
        if (ec) return;
        write("GET /ocpp/" + id +
              " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
              "Sec-WebSocket-Protocol: ocpp1.6\r\n\r\n");
        asio::streambuf head;
        const auto n = asio::read_until(socket_, head, "\r\n\r\n", ec);
        if (ec) return;
        const std::string received(asio::buffers_begin(head.data()), asio::buffers_end(head.data()));
        open_ = received.starts_with("HTTP/1.1 101");
        received_ = received.substr(n);
    }

    bool open() const { return open_; }
    std::size_t sent() const { return sent_; }

    // The next piece of the message (the first one opens it).
    void send(std::size_t size) {
        if (!open_) return;
        write(frame_head(sent_ == 0 ? 0x01 : 0x00, size) + std::string(size, 'x'));
        sent_ += size;
    }

    // Answers pings; notices a close or the end of the connection.
    void pump() {
        if (!open_) return;
        socket_.non_blocking(true);
        std::array<char, 4096> chunk{};
        boost::system::error_code ec;
        for (;;) {
            const auto n = socket_.read_some(asio::buffer(chunk), ec);
            if (ec) break;
            received_.append(chunk.data(), n);
        }
        socket_.non_blocking(false);
        if (ec != asio::error::would_block) open_ = false;
        while (received_.size() >= 2) {
            const auto opcode = static_cast<unsigned char>(received_[0]) & 0x0f;
            std::size_t length = static_cast<unsigned char>(received_[1]) & 0x7f;
            std::size_t offset = 2;
            if (length >= 126) {
                const std::size_t bytes = length == 126 ? 2 : 8;
                if (received_.size() < 2 + bytes) break;
                length = 0;
                for (std::size_t i = 0; i < bytes; ++i) length = (length << 8) | static_cast<unsigned char>(received_[2 + i]);
                offset += bytes;
            }
            if (received_.size() < offset + length) break;
            const std::string payload = received_.substr(offset, length);
            received_.erase(0, offset + length);
            if (opcode == 0x9) write(frame_head(0x8a, payload.size()) + payload);
            if (opcode == 0x8) open_ = false;
        }
    }

private:
    // A masked client frame head (mask 0: the payload goes as it is).
    static std::string frame_head(std::uint8_t first, std::size_t size) {
        std::string h(1, static_cast<char>(first));
        if (size < 126) {
            h.push_back(static_cast<char>(0x80 | size));
        } else if (size < 65536) {
            h.push_back(static_cast<char>(0x80 | 126));
            h.push_back(static_cast<char>(size >> 8));
            h.push_back(static_cast<char>(size & 0xff));
        } else {
            h.push_back(static_cast<char>(0x80 | 127));
            for (int shift = 56; shift >= 0; shift -= 8) h.push_back(static_cast<char>((size >> shift) & 0xff));
        }
        return h.append(4, '\0');
    }
    void write(std::string_view bytes) {
        boost::system::error_code ec;
        asio::write(socket_, asio::buffer(bytes), ec);
        if (ec) open_ = false;
    }

    asio::io_context io_;
    asio::ip::tcp::socket socket_{io_};
    std::string received_;
    bool open_ = false;
    std::size_t sent_ = 0;
};

// A booted station sending a Heartbeat every 200 ms on its own thread, counting the answers.
class HonestStation {
public:
    explicit HonestStation(std::uint16_t port) {
        WsClientOptions options;
        options.port = port;
        options.path = "/ocpp/HONEST";
        options.subprotocols = {"ocpp1.6"};
        auto client = WsClient::connect(options);
        if (!client) {
            failure_ = client.error();
            return;
        }
        client_.emplace(std::move(*client));
        auto boot = client_->call(R"([2,"boot","BootNotification",{"chargePointVendor":"V","chargePointModel":"M"}])");
        if (boot.kind != WsFrame::Kind::text || !boot.data.contains("Accepted")) {
            failure_ = "boot not accepted: " + boot.data;
            return;
        }
        thread_ = std::thread([this] {
            for (int i = 0; !stop_ && failure_.empty(); ++i) {
                auto answer = client_->call(R"([2,"hb-)" + std::to_string(i) + R"(","Heartbeat",{}])");
                if (answer.kind != WsFrame::Kind::text) {
                    failure_ = "heartbeat " + std::to_string(i) + " not answered: kind " +
                               std::to_string(static_cast<int>(answer.kind)) + " close " +
                               std::to_string(answer.close_code) + " " + answer.close_reason + answer.data;
                    break;
                }
                ++answered_;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
    }
    ~HonestStation() { finish(); }

    // Stops sending; the failure text, empty when every Heartbeat was answered.
    std::string finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return failure_;
    }
    int answered() const { return answered_; }

private:
    std::optional<WsClient> client_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::string failure_;
};

class InboundFairnessTest : public ServerFixture {
protected:
    // Small bounds so that a few peers reach them; a short stall timeout and ping interval.
    ServerHandle start_with(std::uint32_t address_share_percent) {
        auto config = make_config();
        config.network_limits.ws_inbound_max_bytes = 1024 * 1024;
        config.network_limits.ws_inbound_total_max_bytes = 4 * 1024 * 1024;
        config.network_limits.ws_inbound_address_share_percent = address_share_percent;
        config.network_limits.ws_inbound_stall_timeout_seconds = 2;
        config.rate_limit.ws_connections_per_minute = 100'000;
        auto timings = fast_timings();
        timings.ping_interval = 1s;  // a peer that did not answer pings would be let go for that
        auto started =
            velkora::test::run_async(runtime_.executor(), ServerHandle::start(config, runtime_, timings), 20s);
        if (!started) throw std::runtime_error("start failed: " + started.error());
        return std::move(*started);
    }
};

TEST_F(InboundFairnessTest, FragmentingPeersAtTheBoundsDoNotDisconnectAnHonestStation) {
    struct Case {
        std::string name;
        std::uint32_t address_share_percent;
        int attackers;
        std::string bound_line;
    };
    const std::vector<Case> cases{
        {"the total bound", 100, 6, "messages being read from all stations would pass 4194304 bytes"},
        {"one address's share", 25, 3, "messages being read from 127.0.0.1 would pass 1048576 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log::Capture capture;
        auto handle = start_with(c.address_share_percent);
        HonestStation honest(handle.ws_port());

        // Each peer sends 896 KiB at once, then 4 KiB every 500 ms (fast enough to count as
        // progress); a peer that is let go comes back under a new name.
        std::vector<std::unique_ptr<FragmentingPeer>> peers;
        int connections = 0;
        int let_go = 0;
        auto connect = [&] { return std::make_unique<FragmentingPeer>(handle.ws_port(), "ATK-" + std::to_string(connections++)); };
        for (int i = 0; i < c.attackers; ++i) peers.push_back(connect());
        const auto until = Clock::now() + 6s;
        auto next_trickle = Clock::now();
        while (Clock::now() < until) {
            const bool trickle = Clock::now() >= next_trickle;
            if (trickle) next_trickle += 500ms;
            for (auto& peer : peers) {
                peer->pump();
                if (!peer->open()) {
                    ++let_go;
                    peer = connect();
                }
                if (peer->sent() < 896 * 1024) peer->send(64 * 1024);
                else if (trickle) peer->send(4 * 1024);
            }
            std::this_thread::sleep_for(20ms);
        }
        const int answered = honest.answered();
        EXPECT_EQ(honest.finish(), "");
        EXPECT_GE(answered, 10);
        EXPECT_GT(let_go, 0) << "the bound was never reached";
        EXPECT_TRUE(capture.contains(log::Level::error, c.bound_line));
        EXPECT_FALSE(capture.contains("[HONEST] WebSocket error"));
        peers.clear();
        stop(std::move(handle));
    }
}

TEST_F(InboundFairnessTest, AMessageThatStopsGrowingOrGrowsTooSlowlyEndsItsConnection) {
    log::Capture capture;
    auto handle = start_with(100);
    FragmentingPeer stalled(handle.ws_port(), "STALLED");
    FragmentingPeer slow(handle.ws_port(), "SLOW");
    FragmentingPeer steady(handle.ws_port(), "STEADY");
    ASSERT_TRUE(stalled.open() && slow.open() && steady.open());
    stalled.send(100 * 1024);
    const auto stalled_since = Clock::now();
    std::optional<Clock::duration> stalled_after;
    bool slow_closed = false;
    // SLOW sends 100 bytes every 250 ms (400 bytes/s, under the default least rate of 1024);
    // STEADY sends 2 KiB every 250 ms.
    const auto until = Clock::now() + 9s;
    while (Clock::now() < until) {
        for (auto* peer : {&stalled, &slow, &steady}) peer->pump();
        if (!stalled.open() && !stalled_after) stalled_after = Clock::now() - stalled_since;
        slow_closed = slow_closed || !slow.open();
        slow.send(100);
        steady.send(2 * 1024);
        std::this_thread::sleep_for(250ms);
    }
    ASSERT_TRUE(stalled_after.has_value()) << "a message without new bytes kept its connection";
    EXPECT_GE(*stalled_after, 1900ms);  // not before the stall timeout (2 s)
    EXPECT_TRUE(slow_closed) << "a message under the least rate kept its connection";
    EXPECT_TRUE(steady.open()) << "a message growing steadily lost its connection";
    EXPECT_TRUE(capture.contains(log::Level::error, "[STALLED] WebSocket error: an unfinished message got no new bytes for 2000 ms"));
    EXPECT_TRUE(capture.contains(log::Level::error, "[SLOW] WebSocket error: an unfinished message arrives slower than 1024 bytes/s"));
    EXPECT_FALSE(capture.contains("[STEADY] WebSocket error"));
    stop(std::move(handle));
}

}  // namespace
}  // namespace velkora::server::test
