/*
 * Restarts a 1.6 charge point, hard or soft, and returns the answer's status as text.
 */
#include "application/charging/commands/v16/builders.hpp"
#include "application/charging/commands/v16/call.hpp"

namespace velkora::app::v16 {

using commands::kBuilderLog;
using commands::log_text;

Async<std::string> reset(CommandSender& sender, std::string charge_point_id, bool hard) {
    // Chosen once, so the log entry names the same reset type that the request carries.
    const auto type = hard ? msg::ResetType::Hard : msg::ResetType::Soft;
    kBuilderLog.with(log::Level::info, "v1.6 Reset",
                     {{"charge_point_id", charge_point_id}, {"reset_type", shared::ocpp::to_string(type)}});
    const msg::ResetRequest request{.type = type};
    co_return map_answer(co_await call<msg::ResetResponse>(sender, std::move(charge_point_id), request), status_of);
}

}  // namespace velkora::app::v16
