/*
 * Answers whether an id tag may charge by mapping its stored status to a 1.6 status. The handler
 * awaits one lookup in storage, publishes the verdict as an event and returns the same verdict to
 * the station. A failed lookup is answered like an unknown tag, so the call itself is never
 * refused with an error.
 */
#include "application/charging/handlers/ocpp_v16/actions.hpp"
#include "application/charging/services/charge_point.hpp"
#include "domain/storage/id_tags.hpp"
#include "application/events/event_bus.hpp"

namespace velkora::app::v16 {

namespace {

// An unknown tag or a failed lookup is Invalid.
ocpp::AuthorizationStatus v16_authorization_status(
    const shared::Result<std::optional<domain::IdTagStatus>>& stored) {
    using enum ocpp::AuthorizationStatus;
    // The first test catches a failed lookup, the second a lookup that found no tag; the double
    // dereference below needs both to have passed.
    if (!stored || !*stored) return Invalid;
    switch (**stored) {
        case domain::IdTagStatus::Accepted: return Accepted;
        case domain::IdTagStatus::Blocked: return Blocked;
        case domain::IdTagStatus::Expired: return Expired;
        case domain::IdTagStatus::ConcurrentTx: return ConcurrentTx;
        case domain::IdTagStatus::Invalid: return Invalid;
    }
    // Reached only by a value outside the cases above, which is turned down as well.
    return Invalid;
}

}  // namespace

Answer<ocpp::AuthorizeRequest> handle_authorize(Handler& handler, const ocpp::AuthorizeRequest& request) {
    kLog.with(log::Level::info, "Authorize", {{"charge_point_id", handler.charge_point_id()}, {"id_tag", request.id_tag}});

    // Authorize only answers: an unknown tag is not registered here.
    const auto stored =
        co_await handler.charge_points().storage().run<domain::storage::id_tags::GetAuthStatus>(request.id_tag);
    const auto status = v16_authorization_status(stored);
    handler.events().publish(AuthorizationEvent{.charge_point_id = handler.charge_point_id(),
                                                .id_tag = request.id_tag,
                                                .status = std::string(ocpp::to_string(status)),
                                                .timestamp = shared::utc_now()});
    co_return ocpp::AuthorizeResponse{.id_tag_info = {.status = status}};
}

}  // namespace velkora::app::v16
