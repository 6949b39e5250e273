/*
 * Sets one configuration key of a 1.6 charge point and returns the answer's status as text.
 */
#include "application/charging/commands/v16/builders.hpp"
#include "application/charging/commands/v16/call.hpp"

namespace velkora::app::v16 {

using commands::kBuilderLog;
using commands::log_text;

Async<std::string> change_configuration(CommandSender& sender, std::string charge_point_id, std::string key,
                                        std::string value) {
    // Names the key but leaves the value out; keep it so, since configuration values can hold
    // credentials. Must precede the move of key.
    kBuilderLog.with(log::Level::info, "v1.6 ChangeConfiguration",
                     {{"charge_point_id", charge_point_id}, {"key", key}});
    const msg::ChangeConfigurationRequest request{.key = std::move(key), .value = std::move(value)};
    co_return map_answer(co_await call<msg::ChangeConfigurationResponse>(sender, std::move(charge_point_id), request),
                         status_of);
}

}  // namespace velkora::app::v16
