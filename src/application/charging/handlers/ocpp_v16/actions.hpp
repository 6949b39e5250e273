#pragma once
// The handlers of the actions a 1.6 station sends, one file each. Each takes the connection's handler
// and the request as read and checked by its route, and gives the response. None fails otherwise: storage
// failures change the answer at most.
#include "application/charging/handlers/call_answer.hpp"
#include "application/charging/handlers/ocpp_v16/handler.hpp"
#include "shared/logging/log.hpp"
#include "shared/ocpp/v16/messages.hpp"

#include <boost/asio/awaitable.hpp>

namespace velkora::app::v16 {

namespace ocpp = shared::ocpp::v16;

inline constexpr log::Logger kLog("ocpp");

template <class Request>
using Answer = boost::asio::awaitable<Reply<typename Request::Response>>;

// handle_<action> for every action a 1.6 station sends that has records (the generated list).
#define VELKORA_DECLARE_HANDLER(Request, action) \
    Answer<ocpp::Request> handle_##action(Handler& handler, const ocpp::Request& request);
VELKORA_OCPP_V16_STATION_ACTIONS(VELKORA_DECLARE_HANDLER)
#undef VELKORA_DECLARE_HANDLER

}  // namespace velkora::app::v16
