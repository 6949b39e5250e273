/*
 * Holds a connector reservation as a plain value, together with its status and the conversions
 * between status and text.
 */
#pragma once
#include "shared/text/enum_text.hpp"
#include "shared/time/rfc3339.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace velkora::domain {

using shared::UtcTime;

enum class ReservationStatus { Accepted, Cancelled, Expired, Used };

// Pairs each status with its text; a status added to the enum needs its entry here too.
constexpr auto enum_names(ReservationStatus) {
    using enum ReservationStatus;
    using N = shared::EnumName<ReservationStatus>;
    return std::array{N{Accepted, "Accepted"}, N{Cancelled, "Cancelled"}, N{Expired, "Expired"}, N{Used, "Used"}};
}

// The name is also the display text.
inline std::string_view to_string(ReservationStatus s) { return shared::enum_name(s); }
inline std::optional<ReservationStatus> parse_reservation_status(std::string_view text) {
    return shared::parse_enum<ReservationStatus>(text);
}

struct Reservation {
    std::int32_t id = 0;
    std::string charge_point_id;
    std::int32_t connector_id = 0;
    std::string id_tag;
    std::optional<std::string> parent_id_tag;
    UtcTime expiry_date{};
    // A default-built record already counts as active, so code that rebuilds a stored reservation
    // must set this.
    ReservationStatus status = ReservationStatus::Accepted;
    UtcTime created_at{};

    // An accepted reservation created now.
    static Reservation create(std::int32_t id, std::string charge_point_id, std::int32_t connector_id,
                              std::string id_tag, std::optional<std::string> parent_id_tag, UtcTime expiry_date);

    // Compares every member, created_at included, so equal arguments to create at different
    // moments give unequal reservations.
    bool operator==(const Reservation&) const = default;
};

}  // namespace velkora::domain
