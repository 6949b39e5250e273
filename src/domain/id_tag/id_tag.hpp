#pragma once
// An OCPP authorization identifier (idTag) as stored: status, expiry, parent (group) tag, owner.
#include "shared/text/enum_text.hpp"
#include "shared/time/rfc3339.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace velkora::domain {

using shared::UtcTime;

// The OCPP 1.6 authorization status names.
enum class IdTagStatus { Accepted, Blocked, Expired, Invalid, ConcurrentTx };

constexpr auto enum_names(IdTagStatus) {
    using enum IdTagStatus;
    using N = shared::EnumName<IdTagStatus>;
    return std::array{N{Accepted, "Accepted"}, N{Blocked, "Blocked"}, N{Expired, "Expired"},
                      N{Invalid, "Invalid"}, N{ConcurrentTx, "ConcurrentTx"}};
}

inline std::string_view to_string(IdTagStatus s) { return shared::enum_name(s); }
// Exact, case-sensitive name; nullopt for anything else.
inline std::optional<IdTagStatus> parse_id_tag_status(std::string_view text) {
    return shared::parse_enum<IdTagStatus>(text);
}

struct IdTag {
    std::string id_tag;
    std::optional<std::string> parent_id_tag;
    IdTagStatus status = IdTagStatus::Accepted;
    std::optional<std::string> user_id;
    std::optional<std::string> name;
    std::optional<UtcTime> expiry_date;  // expired once now is later than this
    std::optional<std::int32_t> max_active_transactions;
    bool is_active = true;
    UtcTime created_at{};
    UtcTime updated_at{};
    std::optional<UtcTime> last_used_at;

    bool operator==(const IdTag&) const = default;
};

}  // namespace velkora::domain
