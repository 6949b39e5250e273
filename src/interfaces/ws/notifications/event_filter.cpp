/*
 * Tests one event against two optional conditions that must both hold; an absent one admits every
 * event.
 */
#include "interfaces/ws/notifications/event_filter.hpp"

#include "application/events/event.hpp"
#include "shared/text/unicode_space.hpp"

namespace velkora::ws {

bool EventFilter::matches(const app::EventMessage& message) const {
    if (charge_point_id) {
        auto named = app::charge_point_id(message.event);
        // An event that names no charge point fails this condition too.
        if (!named || *named != *charge_point_id) return false;
    }
    if (!event_types) return true;
    const std::string_view kind = app::snake_case_name(message.event);
    std::string_view rest = *event_types;
    for (;;) {
        const auto comma = rest.find(',');
        const auto piece = shared::text::trim_unicode_space(rest.substr(0, comma));
        // Empty pieces never match, so a list that is present but empty admits nothing.
        if (!piece.empty() && piece == kind) return true;
        if (comma == std::string_view::npos) return false;
        rest.remove_prefix(comma + 1);
    }
}

}  // namespace velkora::ws
