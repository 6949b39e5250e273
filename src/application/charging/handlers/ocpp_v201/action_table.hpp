#pragma once
// Which actions a 2.0.1 station may send us, by exact (case-sensitive) name.
#include <string_view>

namespace velkora::app::v201 {

// True for the actions a 2.0.1 station sends that we handle (one route each).
bool is_station_action(std::string_view action) noexcept;

// True for the actions that only the central system sends to a 2.0.1 station.
bool is_central_system_action(std::string_view action) noexcept;

}  // namespace velkora::app::v201
