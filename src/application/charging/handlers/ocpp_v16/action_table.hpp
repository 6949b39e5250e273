#pragma once
// Which actions a 1.6 station may send us, by exact (case-sensitive) name.
#include <string_view>

namespace velkora::app::v16 {

// True for the eleven actions a 1.6 station sends that we handle.
bool is_station_action(std::string_view action) noexcept;

// True for the eighteen actions that only the central system sends to a 1.6 station.
bool is_central_system_action(std::string_view action) noexcept;

}  // namespace velkora::app::v16
