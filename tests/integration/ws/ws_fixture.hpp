#pragma once
// A real OCPP WebSocket server on 127.0.0.1, port 0, with short timings, a recording result sink,
// an in-memory station directory and a trivial CALL handler.
#include "application/charging/session/registry.hpp"
#include "application/events/event_bus.hpp"
#include "domain/ports/call_result_sink.hpp"
#include "shared/metrics/metrics.hpp"
#include "interfaces/ws/negotiator.hpp"
#include "interfaces/ws/ocpp_server.hpp"
#include "interfaces/ws/ocpp_v16/adapter.hpp"
#include "interfaces/ws/ocpp_v201/adapter.hpp"
#include "shared/async/runtime.hpp"
#include "shared/shutdown/shutdown.hpp"
#include "support/ws_client.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace velkora::ws::test {

using namespace std::chrono_literals;
using testing::WsClient;
using testing::WsClientOptions;
using testing::WsFrame;

struct RecordingSink : domain::CallResultSink {
    struct Answer {
        std::string charge_point_id, message_id, code, description;
        nlohmann::json payload;
    };
    std::mutex mutex;
    std::vector<Answer> responses, errors;
    std::vector<std::string> cancelled;

    void handle_response(std::string_view cp, std::string_view id, nlohmann::json payload) override {
        std::lock_guard lock(mutex);
        responses.push_back({std::string(cp), std::string(id), {}, {}, std::move(payload)});
    }
    void handle_error(std::string_view cp, std::string_view id, std::string_view code, std::string_view desc) override {
        std::lock_guard lock(mutex);
        errors.push_back({std::string(cp), std::string(id), std::string(code), std::string(desc), {}});
    }
    void cancel_pending_for(std::string_view cp) override {
        std::lock_guard lock(mutex);
        cancelled.emplace_back(cp);
    }
    std::size_t cancel_count() {
        std::lock_guard lock(mutex);
        return cancelled.size();
    }
};

struct MemoryDirectory : StationDirectory {
    std::mutex mutex;
    std::map<std::string, StationRecord, std::less<>> stations;
    std::optional<std::string> failure;
    int lookups = 0;

    boost::asio::awaitable<std::expected<std::optional<StationRecord>, std::string>> find(std::string_view id) override {
        std::lock_guard lock(mutex);
        ++lookups;
        if (failure) co_return std::unexpected(*failure);
        auto it = stations.find(id);
        if (it == stations.end()) co_return std::optional<StationRecord>{};
        co_return std::optional<StationRecord>{it->second};
    }
};

// Answers a CALL with [3, id, {"action": <action>, "version": <subprotocol>}]; hands CALLRESULT
// and CALLERROR frames to the sink.
struct EchoHandler : domain::OcppMessageHandler {
    EchoHandler(std::string cp, domain::OcppVersion v, std::shared_ptr<RecordingSink> s)
        : charge_point_id(std::move(cp)), version(v), sink(std::move(s)) {}
    std::string charge_point_id;
    domain::OcppVersion version;
    std::shared_ptr<RecordingSink> sink;

    boost::asio::awaitable<std::optional<std::string>> handle(std::string_view text) override {
        auto j = nlohmann::json::parse(text, nullptr, false);
        if (j.is_discarded() || !j.is_array() || j.size() < 3) co_return std::nullopt;
        const int type = j[0].get<int>();
        const std::string id = j[1].get<std::string>();
        if (type == 2) {
            nlohmann::json answer = {3, id, {{"action", j[2]}, {"version", domain::subprotocol(version)}}};
            co_return answer.dump();
        }
        if (type == 3) sink->handle_response(charge_point_id, id, j[2]);
        if (type == 4) sink->handle_error(charge_point_id, id, j[2].get<std::string>(), j[3].get<std::string>());
        co_return std::nullopt;
    }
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

class WsServer {
public:
    explicit WsServer(ServerOptions o = {}) : runtime_(2) {
        registry = std::make_shared<app::SessionRegistry>(app::SessionRegistry::Settings{o.debounce}, metrics);
        sink = std::make_shared<RecordingSink>();
        stations = std::make_shared<MemoryDirectory>();
        auto adapters = std::make_shared<ProtocolAdapters>();
        auto maker = [s = sink](domain::OcppVersion v) {
            return [s, v](const std::string& cp) { return std::make_shared<EchoHandler>(cp, v, s); };
        };
        if (o.register_v16)
            adapters->register_factory(domain::OcppVersion::V16,
                                       std::make_shared<V16AdapterFactory>(maker(domain::OcppVersion::V16)));
        if (o.register_v201)
            adapters->register_factory(domain::OcppVersion::V201,
                                       std::make_shared<V201AdapterFactory>(maker(domain::OcppVersion::V201)));
        events = std::make_shared<app::EventBus>(app::EventBus::kDefaultCapacity, metrics);
        subscriber.emplace(events->subscribe());
        server_ = std::make_unique<OcppServer>(
            OcppServer(config::Config{"127.0.0.1", 0, 300},
                       OcppServer::Services{adapters, registry, sink, events, stations, nullptr}, o.limit, o.auth,
                       o.settings)
                .with_shutdown(shutdown));
        port = server_->bind(runtime_.context()).value();
        done_ = boost::asio::co_spawn(runtime_.context(), server_->run(), boost::asio::use_future);
    }
    ~WsServer() { stop(); }

    void stop() {
        if (stopped_) return;
        stopped_ = true;
        shutdown.trigger();
        done_.wait_for(10s);
        runtime_.stop();
    }

    // Connection events published so far, as "connected CP1 1.6" / "disconnected CP1 <reason or ->".
    std::vector<std::string> events_seen() {
        while (auto r = subscriber->try_receive()) {
            const auto* msg = std::get_if<app::EventPtr>(&*r);
            if (!msg) break;
            if (const auto* c = std::get_if<app::ChargePointConnectedEvent>(&(*msg)->event))
                seen_.push_back("connected " + c->charge_point_id + " " + c->ocpp_version);
            if (const auto* d = std::get_if<app::ChargePointDisconnectedEvent>(&(*msg)->event))
                seen_.push_back("disconnected " + d->charge_point_id + " " + d->reason.value_or("-"));
        }
        return seen_;
    }

    WsClientOptions client(std::string path = "/ocpp/CP1") const {
        WsClientOptions o;
        o.port = port;
        o.path = std::move(path);
        return o;
    }

    shared::metrics::Registry metrics;
    std::shared_ptr<app::SessionRegistry> registry;
    std::shared_ptr<RecordingSink> sink;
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
