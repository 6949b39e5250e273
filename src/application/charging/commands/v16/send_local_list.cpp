/*
 * Sends a local authorization list to a 1.6 charge point. The update type and each entry are first
 * mapped from caller text to 1.6 values by the helpers, which are also exposed through
 * builders.hpp. The list version is passed through as given, and the answer's status is returned
 * as text.
 */
#include "application/charging/commands/v16/builders.hpp"
#include "application/charging/commands/v16/call.hpp"

namespace velkora::app::v16 {

using commands::kBuilderLog;
using commands::log_text;

msg::UpdateType update_type(std::string_view text) {
    return commands::ascii_lower(text) == "differential" ? msg::UpdateType::Differential : msg::UpdateType::Full;
}

// Accepted is returned only for its own word, so an unknown status falls through to a refusal.
// Both spellings, "ConcurrentTx" and "concurrent_tx", are understood.
msg::AuthorizationStatus local_list_status(std::string_view text) {
    const auto lower = commands::ascii_lower(text);
    if (lower == "blocked") return msg::AuthorizationStatus::Blocked;
    if (lower == "expired") return msg::AuthorizationStatus::Expired;
    if (lower == "invalid") return msg::AuthorizationStatus::Invalid;
    if (lower == "concurrenttx" || lower == "concurrent_tx") return msg::AuthorizationStatus::ConcurrentTx;
    if (lower == "accepted") return msg::AuthorizationStatus::Accepted;
    // No credit has no 1.6 status: the card is refused, as it would be.
    return msg::AuthorizationStatus::Invalid;
}

msg::AuthorizationData authorization_data(const LocalAuthEntry& entry) {
    msg::AuthorizationData data{.id_tag = entry.id_tag, .id_tag_info = std::nullopt};
    // In a differential update, a 1.6 entry without this info asks the charge point to remove the
    // tag.
    if (!entry.status) return data;  // without a status the expiry and parent are not sent either
    msg::IdTagInfo info{
        .expiry_date = std::nullopt, .parent_id_tag = entry.parent_id_tag, .status = local_list_status(*entry.status)};
    if (entry.expiry_date) {
        if (auto t = shared::parse_rfc3339(*entry.expiry_date)) info.expiry_date = commands::ocpp_time(*t);
    }
    data.id_tag_info = std::move(info);
    return data;
}

Async<std::string> send_local_list(CommandSender& sender, std::string charge_point_id, std::int32_t list_version,
                                   std::string update_type_text, std::optional<std::vector<LocalAuthEntry>> entries) {
    const auto type = update_type(update_type_text);
    kBuilderLog.with(log::Level::info, "v1.6 SendLocalList",
                     {{"charge_point_id", charge_point_id},
                      {"list_version", list_version},
                      {"update_type", shared::ocpp::to_string(type)}});
    msg::SendLocalListRequest request{
        .list_version = list_version, .local_authorization_list = std::nullopt, .update_type = type};
    // A missing list leaves the field out, while an empty one is sent as an empty list; emplace
    // creates the field even when the loop adds nothing.
    if (entries) {
        auto& list = request.local_authorization_list.emplace();
        for (const auto& entry : *entries) list.push_back(authorization_data(entry));
    }
    co_return map_answer(co_await call<msg::SendLocalListResponse>(sender, std::move(charge_point_id), request),
                         status_of);
}

}  // namespace velkora::app::v16
