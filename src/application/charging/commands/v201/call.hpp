#pragma once
// How the 2.0.1 builders send a request record and read its answer record.
#include "application/charging/commands/exchange.hpp"
#include "shared/ocpp/v201/messages.hpp"

namespace velkora::app::v201 {

template <typename Response, typename Request>
boost::asio::awaitable<CommandResult<Response>> call(CommandSender& sender, std::string charge_point_id,
                                                     const Request& request) {
    return commands::exchange<Response>(sender, std::move(charge_point_id), Request::kAction,
                                        shared::ocpp::v201::to_json(request), &shared::ocpp::v201::from_json<Response>);
}

// A list that a request must not send empty: the station would refuse the request.
inline CommandError empty_list(std::string_view action, std::string_view entry) {
    return CommandError::empty_list(action, entry);
}

using commands::map_answer;
using commands::status_of;
using commands::status_text;

}  // namespace velkora::app::v201
