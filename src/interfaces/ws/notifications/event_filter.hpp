#pragma once
// Which live events one listener of the live-events socket wants.
#include <optional>
#include <string>

namespace velkora::app {
struct EventMessage;
}

namespace velkora::ws {

struct EventFilter {
    // Only events whose payload names exactly this charge point.
    std::optional<std::string> charge_point_id;
    // Comma-separated snake_case kind names, kept as received; only events of a listed kind.
    std::optional<std::string> event_types;

    bool matches(const app::EventMessage& message) const;
};

}  // namespace velkora::ws
