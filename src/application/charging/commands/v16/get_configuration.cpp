/*
 * Reads configuration keys from a 1.6 charge point and returns the settings along with the keys it
 * did not know.
 */
#include "application/charging/commands/v16/builders.hpp"
#include "application/charging/commands/v16/call.hpp"

namespace velkora::app::v16 {

using commands::kBuilderLog;
using commands::log_text;

Async<ConfigurationResult> get_configuration(CommandSender& sender, std::string charge_point_id,
                                             std::optional<std::vector<std::string>> keys) {
    kBuilderLog.with(log::Level::info, "v1.6 GetConfiguration",
                     {{"charge_point_id", charge_point_id},
                      {"keys", keys ? fmt::format("{}", fmt::join(*keys, ",")) : std::string("none")}});
    // An absent list stays absent, which asks a 1.6 charge point for all its settings.
    const msg::GetConfigurationRequest request{.key = std::move(keys)};
    auto answer = co_await call<msg::GetConfigurationResponse>(sender, std::move(charge_point_id), request);
    if (!answer) co_return std::unexpected(std::move(answer.error()));
    ConfigurationResult result;
    // value_or copies the list here, and the loop keeps that copy alive, so the moves below empty
    // the copy and not the answer. A missing list gives no iterations.
    for (auto& kv : answer->configuration_key.value_or(std::vector<msg::KeyValue>{})) {
        result.configuration.push_back(
            {.key = std::move(kv.key), .value = std::move(kv.value), .readonly = kv.readonly});
    }
    result.unknown_keys = std::move(answer->unknown_key).value_or(std::vector<std::string>{});
    co_return result;
}

}  // namespace velkora::app::v16
