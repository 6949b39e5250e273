#pragma once
// Id tags (the identifiers stations authorize): list, read, create, change, delete, block and
// unblock, through the id-tag service.
#include "interfaces/http/middleware/auth_middleware.hpp"
#include "interfaces/http/router/router.hpp"

#include <memory>

namespace velkora::app {
class IdTagService;
}

namespace velkora::http::id_tags {

struct IdTagHandlerState {
    std::shared_ptr<app::IdTagService> id_tags;
};

using StateRef = std::shared_ptr<const IdTagHandlerState>;

boost::asio::awaitable<Response> list_id_tags(StateRef state, Request& request);
boost::asio::awaitable<Response> create_id_tag(StateRef state, Request& request);
boost::asio::awaitable<Response> get_id_tag(StateRef state, Request& request);
boost::asio::awaitable<Response> update_id_tag(StateRef state, Request& request);
boost::asio::awaitable<Response> delete_id_tag(StateRef state, Request& request);
boost::asio::awaitable<Response> block_id_tag(StateRef state, Request& request);
boost::asio::awaitable<Response> unblock_id_tag(StateRef state, Request& request);

// GET/POST "/", GET/PUT/DELETE "/{id_tag}", POST "/{id_tag}/block" and "/{id_tag}/unblock";
// behind authentication, viewers read only. Nested under "/api/v1/id-tags".
Router id_tag_routes(IdTagHandlerState state, AuthState auth);

}  // namespace velkora::http::id_tags
