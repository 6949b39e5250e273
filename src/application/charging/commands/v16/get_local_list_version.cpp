/*
 * Asks a 1.6 charge point for the version number of its local authorization list.
 */
#include "application/charging/commands/v16/builders.hpp"
#include "application/charging/commands/v16/call.hpp"

namespace velkora::app::v16 {

using commands::kBuilderLog;
using commands::log_text;

Async<std::int32_t> get_local_list_version(CommandSender& sender, std::string charge_point_id) {
    kBuilderLog.with(log::Level::info, "v1.6 GetLocalListVersion", {{"charge_point_id", charge_point_id}});
    // The result is a number, not a status. The special 1.6 values, 0 for an empty list and -1 for
    // no support, pass through unchanged.
    co_return map_answer(
        co_await call<msg::GetLocalListVersionResponse>(sender, std::move(charge_point_id),
                                                        msg::GetLocalListVersionRequest{}),
        [](const msg::GetLocalListVersionResponse& answer) { return static_cast<std::int32_t>(answer.list_version); });
}

}  // namespace velkora::app::v16
