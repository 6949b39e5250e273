#pragma once
// Id tags (the identifiers stations authorize): list, read, create, change, delete, block and
// unblock, through the id-tag service.
#include "interfaces/http/router/route_decl.hpp"

#include <memory>
#include <span>

namespace velkora::app {
class IdTagService;
}

namespace velkora::http::id_tags {

struct IdTagHandlerState {
    std::shared_ptr<app::IdTagService> id_tags;
};

// "/api/v1/id-tags…", behind authentication, viewers read only.
std::span<const RouteDecl<IdTagHandlerState>> id_tag_routes();

}  // namespace velkora::http::id_tags
