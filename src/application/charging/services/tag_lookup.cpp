#include "application/charging/services/tag_lookup.hpp"

#include "domain/repositories/repository_provider.hpp"

namespace velkora::app {

AsyncResult<std::optional<domain::IdTagStatus>> TagLookup::get_auth_status(std::string id_tag) {
    co_return co_await repositories_->id_tags().get_auth_status(std::move(id_tag));
}

AsyncResult<std::optional<std::string>> TagLookup::get_parent_id_tag(std::string id_tag) {
    co_return co_await repositories_->id_tags().get_parent_id_tag(std::move(id_tag));
}

}  // namespace velkora::app
