#pragma once
// Routing of a 1.6 CALL by its action name (exact, case-sensitive).
#include "application/charging/handlers/ocpp_v16/ocpp_v16_handler.hpp"

#include <boost/asio/awaitable.hpp>

#include <string_view>

namespace velkora::app {

// The action's handler's answer; an action that is not ours answers NotImplemented, one that
// only the central system sends NotSupported.
boost::asio::awaitable<V16Answer> v16_action_matcher(std::string_view action, const nlohmann::json& payload,
                                                     const OcppHandlerV16& handler);

// True for the eighteen actions that only the central system sends to a 1.6 station.
bool is_cs_to_cp_action(std::string_view action) noexcept;

// True for the eleven actions a 1.6 station sends that we handle.
bool is_v16_station_action(std::string_view action) noexcept;

}  // namespace velkora::app
