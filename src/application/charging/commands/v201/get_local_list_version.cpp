/*
 * Asks a station which version of the local authorization list it holds and returns that number,
 * with no other field of the answer passed on.
 */
#include "application/charging/commands/v201/builders.hpp"
#include "application/charging/commands/v201/call.hpp"

namespace velkora::app::v201 {

using commands::kBuilderLog;
using commands::log_text;

Async<std::int32_t> get_local_list_version(CommandSender& sender, std::string charge_point_id) {
    kBuilderLog.with(log::Level::info, "v2.0.1 GetLocalListVersion", {{"charge_point_id", charge_point_id}});
    co_return map_answer(co_await call<msg::GetLocalListVersionResponse>(sender, std::move(charge_point_id),
                                                                         msg::GetLocalListVersionRequest{}),
                         [](const msg::GetLocalListVersionResponse& answer) {
                             // Narrows the protocol integer to the 32-bit type that
                             // send_local_list takes as its list_version.
                             return static_cast<std::int32_t>(answer.version_number);
                         });
}

}  // namespace velkora::app::v201
