#pragma once
// Id-tag authorization as OCPP handling needs it. Every operation takes the tag text.
#include "domain/id_tag/id_tag.hpp"
#include "domain/repositories/async_result.hpp"

#include <optional>
#include <string>

namespace velkora::domain {

// The tag check of a session start.
struct SessionTagCheck {
    bool accepted = false;            // valid now, or unknown and added as Accepted
    bool registration_tried = false;  // not valid: added when unknown, refused when stored
};

class IdTagRepository {
public:
    virtual ~IdTagRepository() = default;

    // True exactly when get_auth_status would answer Accepted (and then, like it, records the
    // use). An empty or unknown tag is false.
    virtual AsyncResult<bool> is_valid(std::string id_tag) = 0;
    // None for an empty or unknown tag; Invalid when inactive, Expired when its expiry has
    // passed, else the stored status. Accepted records the use (last_used_at) on the way.
    virtual AsyncResult<std::optional<IdTagStatus>> get_auth_status(std::string id_tag) = 0;
    // A new active, Accepted tag; a tag that exists already is a database failure.
    virtual AsyncResult<void> add(std::string id_tag) = 0;
    // The tag check of a session start in one commit: a valid tag gets its use stamped, an
    // unknown one is added as Accepted, a stored one that is not valid is refused.
    virtual AsyncResult<SessionTagCheck> check_session_tag(std::string id_tag) = 0;
    // Succeeds whether or not the tag existed.
    virtual AsyncResult<void> remove(std::string id_tag) = 0;
    // The stored parent tag, whatever the tag's status; none for an empty or unknown tag.
    virtual AsyncResult<std::optional<std::string>> get_parent_id_tag(std::string id_tag) = 0;
};

}  // namespace velkora::domain
