#include "application/charging/services/tag_lookup.hpp"

#include "domain/repositories/repository_provider.hpp"
#include "shared/logging/log.hpp"

namespace velkora::app {

namespace {
const log::Logger kTagLog("charging");
}  // namespace

AsyncResult<std::optional<domain::IdTagStatus>> TagLookup::get_auth_status(std::string id_tag) {
    co_return co_await repositories_->id_tags().get_auth_status(std::move(id_tag));
}

AsyncResult<std::optional<std::string>> TagLookup::get_parent_id_tag(std::string id_tag) {
    co_return co_await repositories_->id_tags().get_parent_id_tag(std::move(id_tag));
}

AsyncResult<bool> TagLookup::check_session_tag(std::string id_tag) {
    auto checked = co_await repositories_->id_tags().check_session_tag(id_tag);
    if (!checked) co_return std::unexpected(std::move(checked.error()));
    co_return session_tag_accepted(id_tag, *checked);
}

bool TagLookup::session_tag_accepted(const std::string& id_tag, const domain::SessionTagCheck& checked) {
    if (checked.registration_tried)
        kTagLog.with(log::Level::info, "Auto-registering unknown id_tag", {{"id_tag", id_tag}});
    return checked.accepted;
}

}  // namespace velkora::app
