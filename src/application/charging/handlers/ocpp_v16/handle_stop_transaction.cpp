#include "application/charging/handlers/ocpp_v16/actions.hpp"

#include "application/charging/handlers/station_scope.hpp"
#include "application/charging/services/charge_point.hpp"
#include "domain/storage/id_tags.hpp"
#include "application/charging/session_stop.hpp"
#include "application/events/event_bus.hpp"

namespace velkora::app::v16 {

namespace {

namespace sessions = domain::storage::transactions;

// Whether the tag presented at the stop may end the session: the starting tag or a child of it.
// It decides the answer only; the session is stopped either way.
boost::asio::awaitable<bool> stop_tag_accepted(Handler& handler, std::int32_t transaction_id,
                                               const std::string& stop_id_tag,
                                               const std::optional<domain::Transaction>& session) {
    if (!session) {
        kLog.with(log::Level::warn, "Cannot verify id_tag — transaction not found in DB",
                  {{"charge_point_id", handler.charge_point_id()}, {"transaction_id", transaction_id}});
        co_return false;
    }
    const auto& start_id_tag = session->id_tag;
    if (stop_id_tag == start_id_tag) co_return true;

    const auto parent = co_await handler.charge_points().storage().run<domain::storage::id_tags::FindParent>(stop_id_tag);
    const bool via_parent = parent && *parent && **parent == start_id_tag;
    kLog.with(via_parent ? log::Level::info : log::Level::warn,
              via_parent ? "StopTransaction authorized via parent id_tag"
                         : "StopTransaction id_tag mismatch — possible unauthorized stop",
              {{"charge_point_id", handler.charge_point_id()},
               {"transaction_id", transaction_id},
               {"stop_id_tag", stop_id_tag},
               {"start_id_tag", start_id_tag}});
    co_return via_parent;
}

void log_stop_failure(const std::string& charge_point_id, std::int32_t transaction_id,
                      const shared::DomainError& error) {
    kLog.with(log::Level::error, "Failed to stop transaction",
              {{"charge_point_id", charge_point_id}, {"transaction_id", transaction_id}, {"error", error}});
}

ocpp::StopTransactionResponse stop_answer(bool accepted) {
    using enum ocpp::AuthorizationStatus;
    return ocpp::StopTransactionResponse{.id_tag_info = ocpp::IdTagInfo{.status = accepted ? Accepted : Invalid}};
}

}  // namespace

Answer<ocpp::StopTransactionRequest> handle_stop_transaction(Handler& handler,
                                                             const ocpp::StopTransactionRequest& request) {
    const auto& charge_point_id = handler.charge_point_id();
    // Ranges were checked on reading.
    const auto transaction_id = static_cast<std::int32_t>(request.transaction_id);
    const auto meter_stop = static_cast<std::int32_t>(request.meter_stop);
    kLog.with(log::Level::info, "StopTransaction",
              {{"charge_point_id", charge_point_id}, {"transaction_id", transaction_id}, {"meter_stop", meter_stop}});

    auto& service = handler.charge_points();
    const auto reason = request.reason.transform([](ocpp::Reason r) { return std::string(ocpp::to_string(r)); });
    // The stop and its bill are stored together before the answer goes out. The station's time
    // of the stop goes into the events; the record keeps ours. A session a remote or forced stop
    // closed early is raised to this final reading.
    SessionStopRequest stop{.stop = {.transaction_id = transaction_id,
                                     .meter_stop = meter_stop,
                                     .stop_reason = reason.value_or(""),
                                     .charge_point_id = charge_point_id,
                                     .final_reading = true},
                            .time = request.timestamp.instant(),
                            .id_tag = request.id_tag,
                            .reason = reason};
    SessionStop stops(handler.billing(), handler.events());
    const auto lines = station_billing_lines("Transaction billing calculated", "Failed to calculate billing");
    auto stopped = co_await stops.stop(std::move(stop), lines);
    // Not stored: the station keeps the stop and sends it again.
    if (!stopped && stopped.error().is_storage_error()) {
        log_stop_failure(charge_point_id, transaction_id, stopped.error());
        co_return std::unexpected(storage_refusal());
    }

    // The tag is checked against the session the stop found: its tag is the one it started with,
    // so no read goes before the stop. Only a stop that found none reads the session, for its
    // owner and the check: another station's session is to this station an unknown one, and the
    // stop refused it.
    std::optional<domain::Transaction> session;
    bool foreign = false;
    if (stopped) {
        session = stopped->transaction;
    } else {
        auto stored = co_await service.transactions().store().run<sessions::FindById>(transaction_id);
        if (stored && *stored) {
            foreign = foreign_transaction(charge_point_id, **stored);
            if (!foreign) session = std::move(**stored);
        }
    }
    bool accepted = true;  // no tag presented: nothing to verify
    if (request.id_tag) accepted = co_await stop_tag_accepted(handler, transaction_id, *request.id_tag, session);
    if (!foreign) service.limits().forget_limit_stop(transaction_id);
    if (!stopped) log_stop_failure(charge_point_id, transaction_id, stopped.error());
    co_return stop_answer(accepted);
}

}  // namespace velkora::app::v16
