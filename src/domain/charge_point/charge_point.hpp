#pragma once
// A charge point (station) with its connectors, as services, handlers and endpoints use it.
// Plain values: copies are deep; repositories map each field to the column of the same name.
#include "domain/charge_point/ocpp_version.hpp"
#include "domain/transaction/meter_reading.hpp"
#include "shared/text/enum_text.hpp"
#include "shared/time/rfc3339.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::domain {

using shared::UtcTime;

enum class ChargePointStatus { Online, Offline, Unavailable, Unknown };

constexpr auto enum_names(ChargePointStatus) {
    using enum ChargePointStatus;
    using N = shared::EnumName<ChargePointStatus>;
    return std::array{N{Online, "Online"}, N{Offline, "Offline"}, N{Unavailable, "Unavailable"},
                      N{Unknown, "Unknown"}};
}

// Stored status text to status, case-insensitively; anything unrecognised (including "" and
// surrounding spaces) is Unknown.
ChargePointStatus charge_point_status_from(std::string_view text);

// Why a new charge point id is one no station could use (it is a segment of the station's
// WebSocket path and of the REST paths, and it is written into log lines), or none: a control
// character (C0, DEL, C1) or '/', a format character (Unicode Cf: zero-width and direction marks,
// BOM, soft hyphen, ...), the ids "." and "..", white space at either end. Ids stored
// before the rule stay readable; only new ones are checked.
std::optional<std::string_view> charge_point_id_fault(std::string_view id);

// The OCPP 1.6 charge point status values, in the standard's order.
enum class ConnectorStatus {
    Available,
    Preparing,
    Charging,
    SuspendedEV,
    SuspendedEVSE,
    Finishing,
    Reserved,
    Unavailable,
    Faulted,
};

constexpr auto enum_names(ConnectorStatus) {
    using enum ConnectorStatus;
    using N = shared::EnumName<ConnectorStatus>;
    return std::array{N{Available, "Available"},     N{Preparing, "Preparing"}, N{Charging, "Charging"},
                      N{SuspendedEV, "SuspendedEV"}, N{SuspendedEVSE, "SuspendedEVSE"},
                      N{Finishing, "Finishing"},     N{Reserved, "Reserved"},   N{Unavailable, "Unavailable"},
                      N{Faulted, "Faulted"}};
}

inline std::string_view to_string(ChargePointStatus s) { return shared::enum_name(s); }
inline std::string_view to_string(ConnectorStatus s) { return shared::enum_name(s); }
// Exact OCPP name ("SuspendedEV"); nullopt for anything else.
inline std::optional<ConnectorStatus> parse_connector_status(std::string_view text) {
    return shared::parse_enum<ConnectorStatus>(text);
}

inline constexpr std::string_view kDefaultCurrency = "UZS";

// The highest price per kWh (minor units) whose bill of the largest plausible session (a whole
// register, kMaxRegisterWh) still fits the bill's 64 bits.
inline constexpr std::int64_t kMaxPricePerKwh = std::numeric_limits<std::int64_t>::max() / (kMaxRegisterWh / 1000);
static_assert(kMaxPricePerKwh == 9'223'372'036, "ConnectorPricing::fault names this bound");

// What a connector bills at: minor units of `currency` per kWh. Travels as one value from the
// REST body and the stored row to the bill.
struct ConnectorPricing {
    std::int64_t price_per_kwh = 0;
    std::string currency{kDefaultCurrency};

    // Why an operator may not set this pricing, or none: an amount below 0, or one beyond_bound.
    std::optional<std::string_view> fault() const {
        if (price_per_kwh < 0) return "price_per_kwh must be >= 0";
        return beyond_bound();
    }
    // A price whose bill of the largest plausible session could not be stored: the text naming
    // the bound, or none.
    std::optional<std::string_view> beyond_bound() const {
        if (price_per_kwh > kMaxPricePerKwh) return "price_per_kwh must be <= 9223372036";
        return std::nullopt;
    }

    bool operator==(const ConnectorPricing&) const = default;
};

// One connector of a charge point; it exists only inside its ChargePoint.
struct Connector {
    std::int32_t connector_id = 0;
    ConnectorStatus status = ConnectorStatus::Available;
    std::optional<std::string> error_code;
    std::optional<std::string> error_info;
    std::optional<std::string> vendor_id;
    std::optional<std::string> vendor_error_code;
    ConnectorPricing pricing;
    std::int64_t total_energy_wh = 0;
    std::int64_t total_amount = 0;  // minor units
    std::int32_t total_transaction_count = 0;
    std::int64_t shift_energy_wh = 0;
    std::int64_t shift_amount = 0;
    std::int32_t shift_transaction_count = 0;
    std::optional<UtcTime> last_shift_reset;

    static Connector create(std::int32_t connector_id);

    bool operator==(const Connector&) const = default;
};

struct ChargePoint {
    std::string id;
    std::optional<std::string> vendor;
    std::optional<std::string> model;
    std::optional<std::string> serial_number;
    std::optional<std::string> firmware_version;
    std::optional<std::string> iccid;
    std::optional<std::string> imsi;
    std::optional<std::string> meter_type;
    std::optional<std::string> meter_serial_number;
    std::optional<std::string> password_hash;
    ChargePointStatus status = ChargePointStatus::Unknown;
    std::optional<OcppVersion> ocpp_version;
    std::vector<Connector> connectors;
    UtcTime registered_at{};
    std::optional<UtcTime> last_heartbeat;

    // A newly registered station: status Unknown, no connectors, registered now.
    static ChargePoint create(std::string id);

    // Adds connector `connector_id` and keeps the list sorted by number; false (and no change)
    // when it exists already.
    bool add_connector(std::int32_t connector_id);

    // Sets the status of the first connector with that number; a missing connector is appended
    // (unsorted) with the default values and this status.
    void update_connector_status(std::int32_t connector_id, ConnectorStatus status);

    Connector* find_connector(std::int32_t connector_id);
    const Connector* find_connector(std::int32_t connector_id) const;

    bool operator==(const ChargePoint&) const = default;
};

}  // namespace velkora::domain
