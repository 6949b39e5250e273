// The OCPP WebSocket server alone, with a handler that answers every CALL with {}: the subject of
// the OCPP load benchmark until the full server half runs it.
//   ocpp_bench_server [--port 9000] [--threads 4]
#include "application/charging/session/registry.hpp"
#include "interfaces/ws/negotiator.hpp"
#include "interfaces/ws/ocpp_server.hpp"
#include "shared/async/runtime.hpp"
#include "shared/logging/log.hpp"
#include "shared/shutdown/shutdown.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_future.hpp>

#include <cstdio>
#include <cstring>

using namespace velkora;

namespace {

// A CALL gets an empty CALLRESULT; anything else is dropped.
struct EmptyAnswers : app::OcppMessageHandler {
    // The result carries the id of the CALL, by which the station matches the two. The handler
    // keeps no state of its own, so one object can serve many stations.
    boost::asio::awaitable<std::optional<std::string>> handle_frame(const shared::InboundFrame& frame) override {
        if (!frame.parsed) co_return std::nullopt;
        const auto* call = frame.parsed->call();
        if (!call) co_return std::nullopt;
        co_return shared::OcppFrame(shared::OcppFrame::CallResult{call->unique_id, nlohmann::json::object()})
            .serialize();
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::uint16_t port = 9000;
    unsigned threads = 4;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--port")) port = static_cast<std::uint16_t>(std::stoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--threads")) threads = static_cast<unsigned>(std::stoi(argv[i + 1]));
    }
    log::init_from_env();
    // Applied when the environment names no level, so an explicit choice wins.
    if (!std::getenv("VELKORA_LOG")) log::set_filter("warn");  // per-frame lines would dominate

    shared::Runtime runtime(threads);
    auto registry = app::SessionRegistry::shared(app::SessionRegistry::Settings{std::chrono::seconds(0)});
    auto answers = std::make_shared<EmptyAnswers>();
    // Hands every station the same handler object.
    auto make = [answers](const std::string&) -> std::shared_ptr<app::OcppMessageHandler> { return answers; };
    auto adapters = std::make_shared<ws::ProtocolAdapters>();
    // Both versions share the factory because the empty answer is the same for them.
    adapters->register_factory(domain::OcppVersion::V16, make);
    adapters->register_factory(domain::OcppVersion::V201, make);

    shared::ShutdownSignal shutdown;
    ws::OcppServer server =
        ws::OcppServer(config::Config{"127.0.0.1", port, 300}, ws::OcppServer::Services{adapters, registry},
                       1'000'000, config::WsAuthConfig{})
            .with_shutdown(shutdown);
    auto bound = server.bind(runtime.context());
    if (!bound) {
        std::fprintf(stderr, "bind failed: %s\n", bound.error().message().c_str());
        return 1;
    }
    boost::asio::signal_set signals(runtime.context(), SIGINT, SIGTERM);
    // The signal handler triggers the shutdown that the server was given above; main meanwhile
    // waits for the server's coroutine to finish.
    signals.async_wait([shutdown](auto, int) { shutdown.trigger(); });
    std::printf("ocpp_bench_server listening on 127.0.0.1:%u\n", *bound);
    // Output to a pipe is buffered in blocks, so a script waiting for this line would not see it
    // without the flush.
    std::fflush(stdout);
    // Started after bind has succeeded, so a port already in use is reported before anything is
    // served.
    auto done = boost::asio::co_spawn(runtime.context(), server.run(), boost::asio::use_future);
    done.wait();
    // Comes after the wait because the server's coroutine needs the runtime's threads to finish.
    runtime.stop();
}
