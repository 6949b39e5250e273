#pragma once
// A real OCPP WebSocket server on 127.0.0.1, port 0, with short timings, a recording result sink,
// an in-memory station directory and a trivial CALL handler.
#include "application/charging/ports/call_result_sink.hpp"
#include "application/charging/session/registry.hpp"
#include "application/events/event_bus.hpp"
#include "interfaces/ws/ocpp_server.hpp"
#include "shared/async/runtime.hpp"
#include "shared/metrics/metrics.hpp"
#include "shared/shutdown/shutdown.hpp"
#include "support/ws_client.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velkora::ws::test {

using namespace std::chrono_literals;
using testing::WsClient;
using testing::WsClientOptions;
using testing::WsFrame;

struct RecordingSink : app::CallResultSink {
    struct Answer {
        std::string charge_point_id, message_id, code, description;
        nlohmann::json payload;
    };
    std::mutex mutex;
    std::vector<Answer> responses, errors;
    std::vector<std::string> cancelled;

    void handle_response(std::string_view cp, std::string_view id, nlohmann::json payload) override;
    void handle_error(std::string_view cp, std::string_view id, std::string_view code, std::string_view desc) override;
    void cancel_pending_for(std::string_view cp) override;
    std::size_t cancel_count();
};

// Holds the answer to a "Hold" CALL until released.
struct AnswerGate {
    std::atomic<bool> holding{false};
    std::atomic<bool> released{false};
};

struct MemoryDirectory : StationDirectory {
    std::mutex mutex;
    std::map<std::string, StationRecord, std::less<>> stations;
    std::optional<shared::DomainError> failure;
    int lookups = 0;

    boost::asio::awaitable<shared::Result<std::optional<StationRecord>>> find(std::string_view id) override;
};

template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 3000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return pred();
}

struct ServerOptions {
    OcppServer::Settings settings = [] {
        OcppServer::Settings s;
        s.ping_interval = 10'000ms;
        s.shutdown_pause = 20ms;
        s.close_timeout = 500ms;
        return s;
    }();
    std::chrono::milliseconds debounce = 2000ms;
    std::uint32_t limit = 600;
    config::WsAuthConfig auth;
    bool register_v16 = true;
    bool register_v201 = true;
};

// The server's CALL handlers answer [3, id, {"action": <action>, "version": <subprotocol>}] (a
// "Hold" CALL once `gate` is released) and hand CALLRESULT and CALLERROR frames to the sink.
class WsServer {
public:
    explicit WsServer(ServerOptions o = {});
    ~WsServer();

    void stop();

    // Connection events published so far, as "connected CP1 1.6" / "disconnected CP1 <reason or ->".
    std::vector<std::string> events_seen();

    WsClientOptions client(std::string path = "/ocpp/CP1") const;

    shared::metrics::Registry metrics;
    std::shared_ptr<app::SessionRegistry> registry;
    std::shared_ptr<RecordingSink> sink;
    std::shared_ptr<AnswerGate> gate = std::make_shared<AnswerGate>();
    std::shared_ptr<MemoryDirectory> stations;
    std::shared_ptr<app::EventBus> events;
    std::optional<app::EventSubscriber> subscriber;
    shared::ShutdownSignal shutdown;
    std::uint16_t port = 0;

private:
    shared::Runtime runtime_;
    std::unique_ptr<OcppServer> server_;
    std::future<std::expected<void, std::error_code>> done_;
    bool stopped_ = false;
    std::vector<std::string> seen_;
};

}  // namespace velkora::ws::test
