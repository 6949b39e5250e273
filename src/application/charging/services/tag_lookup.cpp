/*
 * Runs the session tag check as a storage operation and reduces its outcome to accepted or not,
 * logging a tried registration on the way.
 */
#include "application/charging/services/tag_lookup.hpp"

#include "domain/storage/store.hpp"
#include "shared/logging/log.hpp"

namespace velkora::app {

namespace {
const log::Logger kTagLog("charging");
}  // namespace

AsyncResult<bool> TagLookup::check_session_tag(std::string id_tag) {
    auto checked = co_await repositories_->run<domain::storage::id_tags::CheckSessionTag>(id_tag);
    if (!checked) co_return std::unexpected(std::move(checked.error()));
    co_return session_tag_accepted(id_tag, *checked);
}

bool TagLookup::session_tag_accepted(const std::string& id_tag, const domain::SessionTagCheck& checked) {
    // Logged on the attempt and apart from the verdict, so the line alone does not show that the
    // tag was accepted.
    if (checked.registration_tried)
        kTagLog.with(log::Level::info, "Auto-registering unknown id_tag", {{"id_tag", id_tag}});
    return checked.accepted;
}

}  // namespace velkora::app
