/*
 * Sends a station a new version of its local authorization list, as a full replacement or as a set
 * of changes. Each entry passes through authorization_data, which calls local_list_status for its
 * status text. Update type and status are matched without regard to ASCII case.
 */
#include "application/charging/commands/v201/builders.hpp"
#include "application/charging/commands/v201/call.hpp"

namespace velkora::app::v201 {

using commands::kBuilderLog;
using commands::log_text;

// Unknown text gives Invalid and not Accepted, so a misspelt status cannot grant charging.
msg::AuthorizationStatusEnum local_list_status(std::string_view text) {
    const auto lower = commands::ascii_lower(text);
    if (lower == "blocked") return msg::AuthorizationStatusEnum::Blocked;
    if (lower == "expired") return msg::AuthorizationStatusEnum::Expired;
    if (lower == "concurrenttx" || lower == "concurrent_tx") return msg::AuthorizationStatusEnum::ConcurrentTx;
    // Both spellings of the long name are mapped to the protocol's shorter NoCredit.
    if (lower == "noallowedcredit" || lower == "no_allowed_credit") return msg::AuthorizationStatusEnum::NoCredit;
    if (lower == "accepted") return msg::AuthorizationStatusEnum::Accepted;
    return msg::AuthorizationStatusEnum::Invalid;
}

msg::AuthorizationData authorization_data(const LocalAuthEntry& entry) {
    msg::AuthorizationData data{.id_token = {.id_token = entry.id_tag, .type = msg::IdTokenEnum::Central}};
    // Without a status the entry carries the token alone, and any expiry date is ignored. In a
    // Differential update such an entry tells the station to remove that token.
    if (!entry.status) return data;
    msg::IdTokenInfo info{.status = local_list_status(*entry.status)};
    if (entry.expiry_date) {
        // A date that cannot be parsed is dropped and the entry goes out without an expiry.
        if (auto t = shared::parse_rfc3339(*entry.expiry_date)) info.cache_expiry_date_time = commands::ocpp201_time(*t);
    }
    data.id_token_info = std::move(info);
    return data;
}

Async<std::string> send_local_list(CommandSender& sender, std::string charge_point_id, std::int32_t list_version,
                                   std::string update_type, std::optional<std::vector<LocalAuthEntry>> entries) {
    // "DIFFERENTIAL" matches, but other text such as "diff" gives Full, which replaces the
    // station's whole list.
    const auto type =
        commands::ascii_lower(update_type) == "differential" ? msg::UpdateEnum::Differential : msg::UpdateEnum::Full;
    kBuilderLog.with(log::Level::info, "v2.0.1 SendLocalList",
                     {{"charge_point_id", charge_point_id},
                      {"version_number", list_version},
                      {"update_type", shared::ocpp::to_string(type)}});
    msg::SendLocalListRequest request{.version_number = list_version, .update_type = type};
    // An empty list is left out: a list that is sent must hold at least one entry, and a Full
    // update without one clears the station's list.
    if (entries && !entries->empty()) {
        auto& list = request.local_authorization_list.emplace();
        for (const auto& entry : *entries) list.push_back(authorization_data(entry));
    }
    co_return map_answer(co_await call<msg::SendLocalListResponse>(sender, std::move(charge_point_id), request),
                         status_of);
}

}  // namespace velkora::app::v201
