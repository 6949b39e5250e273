#pragma once
// How the 1.6 builders send a request record and read its answer record.
#include "application/charging/commands/exchange.hpp"
#include "shared/ocpp/v16/messages.hpp"

namespace velkora::app::v16 {

template <typename Response, typename Request>
boost::asio::awaitable<CommandResult<Response>> call(CommandSender& sender, std::string charge_point_id,
                                                     const Request& request) {
    return commands::exchange<Response>(sender, std::move(charge_point_id), Request::kAction,
                                        shared::ocpp::v16::to_json(request), &shared::ocpp::v16::from_json<Response>);
}

using commands::map_answer;
using commands::status_of;
using commands::status_text;

}  // namespace velkora::app::v16
