#pragma once
// The handlers of the actions a 2.0.1 station sends, and what they share: their logger and the
// record namespace. Each takes the connection's handler and the request as read and checked by its
// route, and gives the response.
#include "application/charging/handlers/call_answer.hpp"
#include "application/charging/handlers/log_values.hpp"
#include "application/charging/handlers/ocpp_v201/handler.hpp"
#include "shared/logging/log.hpp"
#include "shared/ocpp/v201/messages.hpp"
#include "shared/time/rfc3339.hpp"

#include <boost/asio/awaitable.hpp>

#include <string_view>

namespace velkora::app::v201 {

namespace msg = shared::ocpp::v201;
using Json = nlohmann::json;
using shared::UtcTime;

inline constexpr log::Logger kLog("ocpp_v201");

template <class Request>
using Answer = boost::asio::awaitable<Reply<typename Request::Response>>;

// handle_<action> for every action a 2.0.1 station sends that has records (the generated list), one
// file each.
#define VELKORA_DECLARE_HANDLER(Request, action) \
    Answer<msg::Request> handle_##action(Handler& handler, const msg::Request& request);
VELKORA_OCPP_V201_STATION_ACTIONS(VELKORA_DECLARE_HANDLER)
#undef VELKORA_DECLARE_HANDLER

// The suffix of the report "received" lines: ", more coming" while parts follow.
inline std::string_view more_coming_suffix(bool tbc, std::string_view when_final) {
    return tbc ? ", more coming" : when_final;
}

}  // namespace velkora::app::v201
