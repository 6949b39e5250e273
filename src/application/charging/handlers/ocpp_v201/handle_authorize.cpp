/*
 * Answers an Authorize request from the stored status of its token. The status read from storage
 * is mapped to the protocol's enumeration, published as an event and then returned. A failed
 * lookup still leads to a normal response with status Invalid, not to a CALLERROR.
 */
#include "application/charging/handlers/ocpp_v201/actions.hpp"
#include "application/charging/services/charge_point.hpp"
#include "domain/storage/id_tags.hpp"
#include "application/events/event_bus.hpp"

namespace velkora::app::v201 {

namespace {

// Unknown tokens and lookup failures are Invalid; an unknown token is not registered here.
msg::AuthorizationStatusEnum v201_authorization_status(const shared::Result<std::optional<domain::IdTagStatus>>& stored) {
    // The first test covers a failed lookup, the second a lookup that found no token; both must
    // come before the double dereference below.
    if (!stored || !*stored) return msg::AuthorizationStatusEnum::Invalid;
    // Without a default label, compilers can warn when a new stored status has no mapping here.
    switch (**stored) {
        case domain::IdTagStatus::Accepted: return msg::AuthorizationStatusEnum::Accepted;
        case domain::IdTagStatus::Blocked: return msg::AuthorizationStatusEnum::Blocked;
        case domain::IdTagStatus::ConcurrentTx: return msg::AuthorizationStatusEnum::ConcurrentTx;
        case domain::IdTagStatus::Expired: return msg::AuthorizationStatusEnum::Expired;
        case domain::IdTagStatus::Invalid: return msg::AuthorizationStatusEnum::Invalid;
    }
    // Reached only for a value outside the cases above, which is then refused like an unknown
    // token.
    return msg::AuthorizationStatusEnum::Invalid;
}

}  // namespace

Answer<msg::AuthorizeRequest> handle_authorize(Handler& handler, const msg::AuthorizeRequest& request) {
    const std::string& id_token = request.id_token.id_token;
    kLog.with(log::Level::info, "V201 Authorize",
              {{"charge_point_id", handler.charge_point_id()},
               {"id_token", id_token},
               {"token_type", msg::to_string(request.id_token.type)}});

    // The token type plays no part: tokens are stored by their text alone.
    const auto status = v201_authorization_status(
        co_await handler.charge_points().storage().run<domain::storage::id_tags::GetAuthStatus>(id_token));

    // Published for refused tokens as well, with the same status the station is about to receive.
    handler.events().publish(AuthorizationEvent{.charge_point_id = handler.charge_point_id(),
                                                .id_tag = id_token,
                                                .status = std::string(msg::to_string(status)),
                                                .timestamp = shared::utc_now()});
    co_return msg::AuthorizeResponse{.id_token_info = msg::IdTokenInfo{.status = status}};
}

}  // namespace velkora::app::v201
