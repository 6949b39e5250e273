/*
 * Serves the id-tag endpoints by turning requests into domain values, awaiting one service call
 * and wrapping its result. Input is checked first: the path, query and body helpers return either
 * a value or a finished refusal, which the handler sends as its answer. The service call comes
 * last, so a refused request never reaches it, and the service's own errors pass through
 * `failure`. The route table at the end ties each handler to its method, path, scope and
 * documentation.
 */
#include "interfaces/http/modules/id_tags/handlers.hpp"

#include "application/identity/id_tag_service.hpp"
#include "interfaces/http/common/api_response.hpp"
#include "interfaces/http/common/error_status.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "interfaces/http/common/path_param.hpp"
#include "interfaces/http/common/query.hpp"
#include "interfaces/http/middleware/auth_middleware.hpp"
#include "interfaces/http/modules/id_tags/dto.hpp"

#include <fmt/format.h>

namespace velkora::http::id_tags {

namespace {

constexpr std::string_view kNotFound = "IdTag not found";

// A missing tag and a taken one in this module's words, a refused field (a parent or owner that
// does not exist) as 422 with the service's text; the rest by the error's kind.
Response failure(const shared::DomainError& error) {
    using Kind = shared::DomainError::Kind;
    // The service's message is dropped here in favour of the fixed text; the 409 and 422 below
    // pass it on.
    if (error.is(Kind::NotFound)) return error_response(404, std::string(kNotFound));
    if (error.is(Kind::Conflict)) return error_response(409, error.message());
    if (error.is(Kind::Validation)) return error_response(422, error.message());
    return error_response(error);
}

// Shared by the handlers that answer with a single tag: 201 after a creation, 200 otherwise. The
// row is consumed.
Response tag_answer(unsigned status, domain::IdTag row) {
    return ApiResponse<IdTagDto>::success(IdTagDto::of(std::move(row))).into_response(status);
}

// Field refusals of a body that did read as JSON: 422 in the envelope, "field: reason".
Response field_refused(std::string_view field, std::string_view reason) {
    return error_response(422, fmt::format("{}: {}", field, reason));
}

// The error side is a complete response, so callers return it unchanged. "foo" is answered with
// 422 and a text starting "status: unknown IdTag status 'foo'".
std::expected<domain::IdTagStatus, Response> body_status(std::string_view text) {
    auto status = parse_status(text);
    if (!status) return std::unexpected(field_refused("status", status.error()));
    return *status;
}

// Callers deal with the empty text beforehand, since it has a meaning of its own: no expiry on
// create, removal on update.
std::expected<shared::UtcTime, Response> body_expiry(std::string_view text) {
    auto when = shared::parse_rfc3339(text);
    if (!when) return std::unexpected(field_refused("expiry_date", fmt::format("not an RFC 3339 date-time: {}", when.error())));
    return *when;
}

// Common path of block and unblock. The request body is not read; the tag comes from the path and
// the status from the calling handler.
boost::asio::awaitable<Response> set_status(const IdTagHandlerState& state, const Request& request, domain::IdTagStatus status) {
    auto id = path_text(request, "id_tag");
    // The error is already the response to send. It is moved because error() on a named object
    // gives an lvalue, which would otherwise be copied.
    if (!id) co_return std::move(id.error());
    auto stored = co_await state.id_tags->set_status(std::move(*id), status);
    if (!stored) co_return failure(stored.error());
    co_return tag_answer(200, std::move(*stored));
}

boost::asio::awaitable<Response> list_id_tags(const IdTagHandlerState& state, Request& request) {
    auto params = read_query<ListIdTagsParams>(request);
    if (!params) co_return std::move(params.error());
    domain::IdTagFilter filter{.status = params->status, .is_active = params->is_active, .user_id = params->user_id};
    // Passes the corrected paging values, not the raw ones: page=0 with page_size=500 asks the
    // service for page 1 with 100 rows.
    auto found = co_await state.id_tags->list(std::move(filter), params->effective_page(), params->effective_page_size());
    if (!found) co_return failure(found.error());

    // The paging numbers come from the service's result, so the answer describes the page actually
    // fetched and not the one requested.
    PaginatedResponse<IdTagDto> body{{}, found->total, found->page, found->page_size, found->total_pages};
    body.items.reserve(found->rows.size());
    // The rows belong to this coroutine's local result, so they can be moved from.
    for (auto& row : found->rows) body.items.push_back(IdTagDto::of(std::move(row)));
    co_return body.into_response(200);
}

boost::asio::awaitable<Response> create_id_tag(const IdTagHandlerState& state, Request& request) {
    auto body = read_json<CreateIdTagRequest>(request);
    if (!body) co_return std::move(body.error());
    // The field table guarantees only that the member is there, so the empty text has to be
    // refused here. Nothing is trimmed: a single blank passes this check.
    if (body->id_tag.empty()) co_return error_response(400, "IdTag value cannot be empty");
    auto status = body_status(body->status);
    if (!status) co_return std::move(status.error());
    std::optional<shared::UtcTime> expiry;
    // An absent date and an empty text both leave `expiry` unset, so the tag is created without an
    // expiry date.
    if (body->expiry_date && !body->expiry_date->empty()) {
        auto when = body_expiry(*body->expiry_date);
        if (!when) co_return std::move(when.error());
        expiry = *when;
    }

    // The texts are moved out of the body, which must not be read for them afterwards; status and
    // expiry were parsed above for that reason.
    app::NewIdTag tag{.id_tag = std::move(body->id_tag),
                      .parent_id_tag = std::move(body->parent_id_tag),
                      .status = *status,
                      .user_id = std::move(body->user_id),
                      .name = std::move(body->name),
                      .expiry_date = expiry,
                      .max_active_transactions = body->max_active_transactions};
    auto stored = co_await state.id_tags->create(std::move(tag));
    if (!stored) co_return failure(stored.error());
    co_return tag_answer(201, std::move(*stored));
}

boost::asio::awaitable<Response> get_id_tag(const IdTagHandlerState& state, Request& request) {
    auto id = path_text(request, "id_tag");
    if (!id) co_return std::move(id.error());
    auto found = co_await state.id_tags->get(std::move(*id));
    if (!found) co_return failure(found.error());
    co_return tag_answer(200, std::move(*found));
}

// Translates the body into a change that holds only what the client named. Status and expiry can
// still be refused while it is being built, and nothing is stored until it is complete.
boost::asio::awaitable<Response> update_id_tag(const IdTagHandlerState& state, Request& request) {
    auto id = path_text(request, "id_tag");
    if (!id) co_return std::move(id.error());
    auto body = read_json<UpdateIdTagRequest>(request);
    if (!body) co_return std::move(body.error());

    domain::IdTagChange change;
    // An empty optional stays empty when moved and means "leave as stored". An empty text in these
    // fields is passed on as a value, unlike in expiry_date.
    change.parent_id_tag = std::move(body->parent_id_tag);
    change.user_id = std::move(body->user_id);
    change.name = std::move(body->name);
    change.max_active_transactions = body->max_active_transactions;
    // Kept optional so that false, which deactivates the tag, differs from a member that was not
    // sent.
    change.is_active = body->is_active;
    if (body->status) {
        auto status = body_status(*body->status);
        if (!status) co_return std::move(status.error());
        change.status = *status;
    }
    if (body->expiry_date) {
        // The empty text is the way to remove an expiry date (null leaves it as it is).
        if (body->expiry_date->empty()) {
            // A separate flag is needed because an unset expiry_date in the change already means
            // "no change".
            change.clear_expiry_date = true;
        } else {
            auto when = body_expiry(*body->expiry_date);
            if (!when) co_return std::move(when.error());
            change.expiry_date = *when;
        }
    }

    auto stored = co_await state.id_tags->update(std::move(*id), std::move(change));
    if (!stored) co_return failure(stored.error());
    co_return tag_answer(200, std::move(*stored));
}

// A successful removal is answered with 200 and an envelope that carries no tag.
boost::asio::awaitable<Response> delete_id_tag(const IdTagHandlerState& state, Request& request) {
    auto id = path_text(request, "id_tag");
    if (!id) co_return std::move(id.error());
    auto removed = co_await state.id_tags->remove(std::move(*id));
    if (!removed) co_return failure(removed.error());
    co_return ApiResponse<>::success({}).into_response(200);
}

boost::asio::awaitable<Response> block_id_tag(const IdTagHandlerState& state, Request& request) {
    co_return co_await set_status(state, request, domain::IdTagStatus::Blocked);
}

// Unblocking requests Accepted outright; the status the tag had before it was blocked is not
// looked up here.
boost::asio::awaitable<Response> unblock_id_tag(const IdTagHandlerState& state, Request& request) {
    co_return co_await set_status(state, request, domain::IdTagStatus::Accepted);
}

constexpr std::string_view kTag = "IdTags";

// Its name must match the {id_tag} placeholder in the paths and the name the handlers give to
// path_text.
openapi::Parameter id_tag() { return openapi::path_param("id_tag", "IdTag value"); }

}  // namespace

std::span<const RouteDecl<IdTagHandlerState>> id_tag_routes() {
    using namespace openapi;
    // Created once on the first call and never destroyed before program exit, so the span stays
    // valid. Listing and reading need the read scope; the other routes, block and unblock
    // included, need the write scope. The record names in the documentation must match those in
    // the field tables of the DTOs.
    static const std::vector<RouteDecl<IdTagHandlerState>> routes = {
        {.method = "GET", .path = "/api/v1/id-tags", .scope = scope::id_tags_read, .handler = &list_id_tags,
         .doc = {.tag = kTag, .operation_id = "list_id_tags", .query = {&ListIdTagsParams::parameters},
                 .responses = {{"200", "IdTag list", paginated("IdTagDto")}}}},
        {.method = "GET", .path = "/api/v1/id-tags/{id_tag}", .scope = scope::id_tags_read, .handler = &get_id_tag,
         .doc = {.tag = kTag, .operation_id = "get_id_tag", .path_params = {id_tag()},
                 .responses = {{"200", "IdTag details", envelope("IdTagDto")}, {"404", "Not found", {}}}}},
        {.method = "POST", .path = "/api/v1/id-tags", .scope = scope::id_tags_write, .handler = &create_id_tag,
         .doc = {.tag = kTag, .operation_id = "create_id_tag", .request = "CreateIdTagRequest",
                 .responses = {{"201", "Created", envelope("IdTagDto")},
                               {"400", "Validation error", {}},
                               {"409", "Already exists", {}}}}},
        {.method = "PUT", .path = "/api/v1/id-tags/{id_tag}", .scope = scope::id_tags_write,
         .handler = &update_id_tag,
         .doc = {.tag = kTag, .operation_id = "update_id_tag", .path_params = {id_tag()},
                 .request = "UpdateIdTagRequest",
                 .responses = {{"200", "Updated", envelope("IdTagDto")}, {"404", "Not found", {}}}}},
        {.method = "DELETE", .path = "/api/v1/id-tags/{id_tag}", .scope = scope::id_tags_write,
         .handler = &delete_id_tag,
         .doc = {.tag = kTag, .operation_id = "delete_id_tag", .path_params = {id_tag()},
                 .responses = {{"200", "Deleted", {}}, {"404", "Not found", {}}}}},
        {.method = "POST", .path = "/api/v1/id-tags/{id_tag}/block", .scope = scope::id_tags_write,
         .handler = &block_id_tag,
         .doc = {.tag = kTag, .operation_id = "block_id_tag", .path_params = {id_tag()},
                 .responses = {{"200", "Blocked", envelope("IdTagDto")}, {"404", "Not found", {}}}}},
        {.method = "POST", .path = "/api/v1/id-tags/{id_tag}/unblock", .scope = scope::id_tags_write,
         .handler = &unblock_id_tag,
         .doc = {.tag = kTag, .operation_id = "unblock_id_tag", .path_params = {id_tag()},
                 .responses = {{"200", "Unblocked", envelope("IdTagDto")}, {"404", "Not found", {}}}}},
    };
    return routes;
}

}  // namespace velkora::http::id_tags
