/*
 * Asks a 1.6 charge point to clear its authorization cache; the request has no fields, so an empty
 * record is sent and the answer's status returned.
 */
#include "application/charging/commands/v16/builders.hpp"
#include "application/charging/commands/v16/call.hpp"

namespace velkora::app::v16 {

using commands::kBuilderLog;
using commands::log_text;

Async<std::string> clear_cache(CommandSender& sender, std::string charge_point_id) {
    kBuilderLog.with(log::Level::info, "v1.6 ClearCache", {{"charge_point_id", charge_point_id}});
    co_return map_answer(
        co_await call<msg::ClearCacheResponse>(sender, std::move(charge_point_id), msg::ClearCacheRequest{}),
        status_of);
}

}  // namespace velkora::app::v16
