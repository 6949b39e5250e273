/*
 * Turns a session lookup into either an OCPP version or a not-connected error, and writes the two
 * command metrics. The constructor describes both metrics before any sample is recorded. Each call
 * to record_command_latency then adds one histogram observation and one counter increment under
 * the same action label, so the two series stay in step.
 */
#include "application/charging/commands/dispatcher.hpp"

#include "application/charging/session/registry.hpp"
#include "shared/metrics/metrics.hpp"

#include <fmt/format.h>

namespace velkora::app {

namespace {

constexpr std::string_view kLatencyMetric = "ocpp_command_latency_seconds";
constexpr std::string_view kCommandsMetric = "ocpp_commands_total";

// Round trips are bounded by the 30 s answer timeout.
const std::vector<double>& latency_buckets() {
    // Upper bounds in seconds, ascending: a 0.3 s round trip lies above 0.25 and within 0.5. The
    // static vector is built once, so the returned reference stays valid for later calls.
    static const std::vector<double> b{0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30};
    return b;
}

}  // namespace

CommandDispatcher::CommandDispatcher(std::shared_ptr<CommandSender> sender, std::shared_ptr<SessionRegistry> registry,
                                     shared::metrics::Registry& metrics)
    : sender_(std::move(sender)), registry_(std::move(registry)), metrics_(metrics) {
    metrics_.describe(kLatencyMetric, shared::metrics::Kind::histogram, "Round-trip time of CSMS-initiated OCPP calls");
    metrics_.describe(kCommandsMetric, shared::metrics::Kind::counter, "CSMS-initiated OCPP calls attempted");
}

std::shared_ptr<CommandDispatcher> create_command_dispatcher(std::shared_ptr<CommandSender> sender,
                                                             std::shared_ptr<SessionRegistry> registry) {
    return std::make_shared<CommandDispatcher>(std::move(sender), std::move(registry),
                                               shared::metrics::Registry::global());
}

void CommandDispatcher::record_command_latency(std::string_view label, std::chrono::steady_clock::time_point start) {
    // The steady clock keeps a wall-clock adjustment from bending the measurement; `start` must
    // come from the same clock.
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const shared::metrics::Labels labels{{"action", std::string(label)}};
    metrics_.histogram(kLatencyMetric, labels, latency_buckets()).observe(elapsed.count());
    metrics_.counter(kCommandsMetric, labels).inc();
}

CommandResult<domain::OcppVersion> CommandDispatcher::session_version(const std::string& charge_point_id) const {
    // An empty optional does not tell a missing session from an unknown version, hence the wording
    // of the message below.
    if (auto version = registry_->get_version(charge_point_id)) return *version;
    return std::unexpected(CommandError::not_connected(
        fmt::format("Charge point '{}' is not connected or version unknown", charge_point_id)));
}

}  // namespace velkora::app
