/*
 * Runs an OCPP WebSocket server inside the test process and lets the test see what reached it. The
 * server object builds the registry, sink, station directory and event bus, registers a handler
 * factory for each enabled protocol version, then binds and runs the server as a coroutine whose
 * end is kept as a future. Handlers share one sink and one gate with the test, so mutexes and
 * atomics guard what both sides touch. Stopping goes in the other direction: signal, wait for the
 * coroutine, then stop the runtime.
 */
#include "ws_fixture.hpp"

#include "interfaces/ws/negotiator.hpp"
#include "server/rest_services.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

namespace velkora::ws::test {
namespace {

// Answers a CALL with [3, id, {"action": <action>, "version": <subprotocol>}]; hands CALLRESULT
// and CALLERROR frames to the sink.
struct EchoHandler : app::OcppMessageHandler {
    EchoHandler(std::string cp, domain::OcppVersion v, std::shared_ptr<RecordingSink> s, std::shared_ptr<AnswerGate> g)
        : charge_point_id(std::move(cp)), version(v), sink(std::move(s)), gate(std::move(g)) {}
    std::string charge_point_id;
    domain::OcppVersion version;
    std::shared_ptr<RecordingSink> sink;
    std::shared_ptr<AnswerGate> gate;

    boost::asio::awaitable<std::optional<std::string>> handle_frame(const shared::InboundFrame& frame) override {
        auto j = nlohmann::json::parse(frame.text, nullptr, false);
        // Parsing with exceptions off yields a discarded value for bad JSON. The size check makes
        // j[2] valid below; [2,"a"] has two elements and gets no answer.
        if (j.is_discarded() || !j.is_array() || j.size() < 3) co_return std::nullopt;
        const int type = j[0].get<int>();
        const std::string id = j[1].get<std::string>();
        if (type == 2) {
            if (j[2] == "Hold") {
                // Set before the wait, so a test can wait for this flag and then act while the
                // CALL is still open.
                gate->holding = true;
                boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
                // Polls on a timer instead of blocking, which leaves the thread free for other
                // coroutines. A gate released earlier lets the CALL straight through.
                while (!gate->released) {
                    timer.expires_after(5ms);
                    co_await timer.async_wait(boost::asio::use_awaitable);
                }
            }
            nlohmann::json answer = {3, id, {{"action", j[2]}, {"version", domain::subprotocol(version)}}};
            co_return answer.dump();
        }
        if (type == 3) sink->handle_response(charge_point_id, id, j[2]);
        if (type == 4) sink->handle_error(charge_point_id, id, j[2].get<std::string>(), j[3].get<std::string>());
        co_return std::nullopt;
    }
};

}  // namespace

void RecordingSink::handle_response(std::string_view cp, std::string_view id, nlohmann::json payload) {
    std::lock_guard lock(mutex);
    // Code and description stay empty for a result; for an error it is the payload that stays
    // null.
    responses.push_back({std::string(cp), std::string(id), {}, {}, std::move(payload)});
}

void RecordingSink::handle_error(std::string_view cp, std::string_view id, std::string_view code,
                                 std::string_view desc) {
    std::lock_guard lock(mutex);
    errors.push_back({std::string(cp), std::string(id), std::string(code), std::string(desc), {}});
}

void RecordingSink::cancel_pending_for(std::string_view cp) {
    std::lock_guard lock(mutex);
    cancelled.emplace_back(cp);
}

std::size_t RecordingSink::cancel_count() {
    std::lock_guard lock(mutex);
    return cancelled.size();
}

boost::asio::awaitable<shared::Result<std::optional<StationRecord>>> MemoryDirectory::find(
    std::string_view id) {
    // The lock is held to the end of the coroutine, which is fine only while there is no co_await
    // below: a resume on another thread would unlock the mutex there.
    std::lock_guard lock(mutex);
    // Counted before the failure check, so lookups that fail are included.
    ++lookups;
    if (failure) co_return shared::fail(*failure);
    auto it = stations.find(id);
    // An unknown station is a successful lookup with an empty optional, distinct from a failure.
    if (it == stations.end()) co_return std::optional<StationRecord>{};
    co_return std::optional<StationRecord>{it->second};
}

WsServer::WsServer(ServerOptions o) : runtime_(2) {
    registry = std::make_shared<app::SessionRegistry>(app::SessionRegistry::Settings{o.debounce}, metrics);
    sink = std::make_shared<RecordingSink>();
    stations = std::make_shared<MemoryDirectory>();
    auto adapters = std::make_shared<ProtocolAdapters>();
    // Sink and gate are captured as shared pointers by value, so handlers do not depend on this
    // object's lifetime.
    auto maker = [s = sink, g = gate](domain::OcppVersion v) {
        return [s, g, v](const std::string& cp) { return std::make_shared<EchoHandler>(cp, v, s, g); };
    };
    if (o.register_v16)
        adapters->register_factory(domain::OcppVersion::V16, maker(domain::OcppVersion::V16));
    if (o.register_v201)
        adapters->register_factory(domain::OcppVersion::V201, maker(domain::OcppVersion::V201));
    events = std::make_shared<app::EventBus>(app::EventBus::kDefaultCapacity, metrics);
    // Subscribed before the server runs, so the first connection's event is not missed.
    subscriber.emplace(events->subscribe());
    server_ = std::make_unique<OcppServer>(
        OcppServer(config::Config{"127.0.0.1", 0, 300},
                   OcppServer::Services{adapters, registry, sink, events, stations, nullptr, server::password_hashing()},
                   o.limit, o.auth,
                   o.settings)
            .with_shutdown(shutdown));
    // Port 0 lets the system pick a free port; binding before the run starts means clients can be
    // given the real one.
    port = server_->bind(runtime_.context()).value();
    done_ = boost::asio::co_spawn(runtime_.context(), server_->run(), boost::asio::use_future);
}

WsServer::~WsServer() { stop(); }

void WsServer::stop() {
    // The destructor calls this again after an explicit stop, so the second call must do nothing.
    if (stopped_) return;
    stopped_ = true;
    shutdown.trigger();
    // The runtime must still be running here for the server coroutine to finish; the limit keeps a
    // stuck server from blocking the tests forever.
    done_.wait_for(10s);
    runtime_.stop();
}

std::vector<std::string> WsServer::events_seen() {
    // Drains what is queued without waiting and appends to seen_, so each call returns the whole
    // history.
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

WsClientOptions WsServer::client(std::string path) const {
    WsClientOptions o;
    o.port = port;
    o.path = std::move(path);
    return o;
}

}  // namespace velkora::ws::test
