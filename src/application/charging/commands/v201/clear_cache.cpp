/*
 * Logs the request, sends a ClearCache message with no fields to the given station, and turns the
 * answer into a status string through status_of.
 */
#include "application/charging/commands/v201/builders.hpp"
#include "application/charging/commands/v201/call.hpp"

namespace velkora::app::v201 {

using commands::kBuilderLog;
using commands::log_text;

Async<std::string> clear_cache(CommandSender& sender, std::string charge_point_id) {
    kBuilderLog.with(log::Level::info, "v2.0.1 ClearCache", {{"charge_point_id", charge_point_id}});
    co_return map_answer(
        co_await call<msg::ClearCacheResponse>(sender, std::move(charge_point_id), msg::ClearCacheRequest{}),
        status_of);
}

}  // namespace velkora::app::v201
