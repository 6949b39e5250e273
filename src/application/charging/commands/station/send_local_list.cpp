/*
 * Converts a local authorization list into the SendLocalList request of either OCPP version. The
 * request builders choose the update type and pass each entry through their version's
 * authorization_data, which in turn uses local_list_status for the status text. The command is
 * read as const, so entries are copied, not moved. The versions differ in how they treat an empty
 * list, a parent tag and a card without credit.
 */
#include "application/charging/commands/station/command.hpp"
#include "application/charging/commands/v16/builders.hpp"
#include "application/charging/commands/v201/builders.hpp"

namespace velkora::app::v16 {

// Case is ignored, so "DIFFERENTIAL" matches. Any other text, an empty one included, gives Full,
// which replaces the station's list instead of amending it.
msg::UpdateType update_type(std::string_view text) {
    return commands::ascii_lower(text) == "differential" ? msg::UpdateType::Differential : msg::UpdateType::Full;
}

// Compares in lower case and takes both spellings of the concurrent status: "ConcurrentTx" and
// "concurrent_tx" give the same value. Unknown text ends as Invalid, so it never lets a card
// charge.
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

// Builds one 1.6 list entry. An entry with just a tag has no id_tag_info; in a differential update
// OCPP reads that as removal of the tag.
msg::AuthorizationData authorization_data(const LocalAuthEntry& entry) {
    msg::AuthorizationData data{.id_tag = entry.id_tag, .id_tag_info = std::nullopt};
    if (!entry.status) return data;  // without a status the expiry and parent are not sent either
    msg::IdTagInfo info{
        .expiry_date = std::nullopt, .parent_id_tag = entry.parent_id_tag, .status = local_list_status(*entry.status)};
    if (entry.expiry_date) {
        // An expiry that does not parse is dropped and the entry still goes out with its status,
        // but without an end date.
        if (auto t = shared::parse_rfc3339(*entry.expiry_date)) info.expiry_date = commands::ocpp_time(*t);
    }
    data.id_tag_info = std::move(info);
    return data;
}

}  // namespace velkora::app::v16

namespace velkora::app::v201 {

// Differs from the 1.6 mapping in one case: "NoAllowedCredit" or "no_allowed_credit" has a status
// of its own here, NoCredit. Unknown text is again Invalid.
msg::AuthorizationStatusEnum local_list_status(std::string_view text) {
    const auto lower = commands::ascii_lower(text);
    if (lower == "blocked") return msg::AuthorizationStatusEnum::Blocked;
    if (lower == "expired") return msg::AuthorizationStatusEnum::Expired;
    if (lower == "concurrenttx" || lower == "concurrent_tx") return msg::AuthorizationStatusEnum::ConcurrentTx;
    if (lower == "noallowedcredit" || lower == "no_allowed_credit") return msg::AuthorizationStatusEnum::NoCredit;
    if (lower == "accepted") return msg::AuthorizationStatusEnum::Accepted;
    return msg::AuthorizationStatusEnum::Invalid;
}

// Builds one 2.0.1 entry with the tag as a Central token. As in 1.6, no status means no token
// info, and an unreadable expiry is left out. The entry's parent tag is not carried over.
msg::AuthorizationData authorization_data(const LocalAuthEntry& entry) {
    msg::AuthorizationData data{.id_token = {.id_token = entry.id_tag, .type = msg::IdTokenEnum::Central}};
    if (!entry.status) return data;
    msg::IdTokenInfo info{.status = local_list_status(*entry.status)};
    if (entry.expiry_date) {
        if (auto t = shared::parse_rfc3339(*entry.expiry_date))
            info.cache_expiry_date_time = commands::ocpp201_time(*t);
    }
    data.id_token_info = std::move(info);
    return data;
}

}  // namespace velkora::app::v201

namespace velkora::app::commands {

template <>
struct Description<command::SendLocalList> {
    static constexpr Names names{"send_local_list", "SendLocalList"};
    struct V16 {
        static m16::SendLocalListRequest request(const std::string& cp, const command::SendLocalList& c) {
            const auto type = v16::update_type(c.update_type);
            kBuilderLog.with(log::Level::info, "v1.6 SendLocalList",
                             {{"charge_point_id", cp},
                              {"list_version", c.list_version},
                              {"update_type", shared::ocpp::to_string(type)}});
            m16::SendLocalListRequest request{
                .list_version = c.list_version, .local_authorization_list = std::nullopt, .update_type = type};
            // Absent and empty stay distinct in 1.6: no entries leaves the list field unset, while
            // an empty vector sends an empty list.
            if (c.entries) {
                auto& list = request.local_authorization_list.emplace();
                for (const auto& entry : *c.entries) list.push_back(v16::authorization_data(entry));
            }
            return request;
        }
    };
    struct V201 {
        static m201::SendLocalListRequest request(const std::string& cp, const command::SendLocalList& c) {
            const auto type =
                ascii_lower(c.update_type) == "differential" ? m201::UpdateEnum::Differential : m201::UpdateEnum::Full;
            kBuilderLog.with(log::Level::info, "v2.0.1 SendLocalList",
                             {{"charge_point_id", cp},
                              {"version_number", c.list_version},
                              {"update_type", shared::ocpp::to_string(type)}});
            m201::SendLocalListRequest request{.version_number = c.list_version, .update_type = type};
            // An empty list is left out: a list that is sent must hold at least one entry, and a Full
            // update without one clears the station's list.
            if (c.entries && !c.entries->empty()) {
                // The optional list is created just before it is filled, so it exists in the
                // request only with at least one entry in it.
                auto& list = request.local_authorization_list.emplace();
                for (const auto& entry : *c.entries) list.push_back(v201::authorization_data(entry));
            }
            return request;
        }
    };
};

}  // namespace velkora::app::commands

namespace velkora::app {
template CommandDispatcher::Async<std::string> CommandDispatcher::send(std::string, command::SendLocalList);
}
