#pragma once
// The session check of the OCPP message handlers; a tag's status and parent they read
// themselves (domain/storage/id_tags.hpp).
#include "domain/id_tag/id_tag.hpp"
#include "domain/repositories/async_result.hpp"
#include "domain/storage/id_tags.hpp"

#include <memory>
#include <optional>
#include <string>

namespace velkora::domain::storage {
class Store;
}

namespace velkora::app {

using domain::AsyncResult;

class TagLookup {
public:
    explicit TagLookup(std::shared_ptr<domain::storage::Store> repositories)
        : repositories_(std::move(repositories)) {}

    // The tag check of a session start on its own: true for a valid tag and for an unknown one,
    // which is added as Accepted; false for a stored tag that is not valid now.
    AsyncResult<bool> check_session_tag(std::string id_tag);
    // The verdict of a session check made in another unit of work, logged as check_session_tag
    // logs it.
    static bool session_tag_accepted(const std::string& id_tag, const domain::SessionTagCheck& checked);

private:
    std::shared_ptr<domain::storage::Store> repositories_;
};

}  // namespace velkora::app
