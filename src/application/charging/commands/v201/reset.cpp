/*
 * Asks a whole station to restart, and returns its status for the request.
 */
#include "application/charging/commands/v201/builders.hpp"
#include "application/charging/commands/v201/call.hpp"

namespace velkora::app::v201 {

using commands::kBuilderLog;
using commands::log_text;

Async<std::string> reset(CommandSender& sender, std::string charge_point_id, bool hard) {
    // Hard maps to Immediate, which does not wait for running transactions; soft maps to OnIdle,
    // which waits until they have ended.
    const auto type = hard ? msg::ResetEnum::Immediate : msg::ResetEnum::OnIdle;
    kBuilderLog.with(
        log::Level::info, "v2.0.1 Reset",
        {{"charge_point_id", charge_point_id}, {"reset_type", shared::ocpp::to_string(type)}, {"evse_id", "none"}});
    const msg::ResetRequest request{.type = type};
    co_return map_answer(co_await call<msg::ResetResponse>(sender, std::move(charge_point_id), request), status_of);
}

}  // namespace velkora::app::v201
