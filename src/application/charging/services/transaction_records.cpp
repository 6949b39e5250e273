/*
 * Stores the start of a session together with the charging limit waiting for its connector. The
 * limit is taken out of the pending limits first, travels inside the start request, and goes back
 * if storage fails or no new session began. One storage operation does the tag check and the
 * insert, and its result decides what is logged and returned.
 */
#include "application/charging/services/transaction_records.hpp"

#include "application/charging/services/pending_limits.hpp"
#include "domain/storage/store.hpp"
#include "shared/logging/log.hpp"

namespace velkora::app {

namespace {
const log::Logger kTransactionLog("charging");
}  // namespace

AsyncResult<StartedTransaction> TransactionRecords::start_transaction(TransactionStart start) {
    // Copied because the request below moves the station id out of start, while the put-back paths
    // still need it.
    const std::string charge_point_id = start.charge_point_id;
    const std::uint32_t connector_id = start.connector_id;
    // Taken before the start is stored; put back when storage failed, for the start the station
    // sends again.
    auto pending = limits_.take_entry(charge_point_id, connector_id);
    domain::StartRequest request{.charge_point_id = std::move(start.charge_point_id),
                                 .connector_id = static_cast<std::int32_t>(connector_id),
                                 .id_tag = start.id_tag,
                                 .check_id_tag = start.check_id_tag,
                                 .meter_start = start.meter_start,
                                 .start_reading_pending = start.start_reading_pending,
                                 .station_transaction_id = std::move(start.station_transaction_id)};
    // Without a pending entry the three limit fields of the request keep their defaults.
    if (pending) {
        request.limit_type = pending->limit.limit_type;
        request.limit_value = pending->limit.limit_value;
        request.external_order_id = pending->limit.external_order_id;
    }
    auto stored = co_await repositories_->run<domain::storage::transactions::Start>(std::move(request));
    if (!stored) {
        // Only a storage error returns the limit to the connector; after any other error it stays
        // taken.
        if (pending && stored.error().is_storage_error())
            limits_.put_back_entry(charge_point_id, connector_id, std::move(*pending));
        co_return std::unexpected(std::move(stored.error()));
    }

    // Comes before the result is examined, so the attempt is logged for a refused start too. The
    // tag is still readable because the request received a copy of it.
    if (stored->tag_registration_tried) {
        kTransactionLog.with(log::Level::info, "Auto-registering unknown id_tag", {{"id_tag", start.id_tag}});
    }
    // A refused or repeated start began no new session: the limit waits for the next one.
    if (stored->result != domain::StartResult::started) {
        if (pending) limits_.put_back_entry(charge_point_id, connector_id, std::move(*pending));
        co_return StartedTransaction{stored->result, std::move(stored->transaction)};
    }
    // A reference into the stored result, so the log lines that use it must come before the final
    // return moves the transaction out.
    const auto& transaction = stored->transaction;
    if (pending) {
        kTransactionLog.with(log::Level::info, "Applying pending charging limit",
                             {{"transaction_id", transaction.id},
                              {"limit.limit_type", domain::to_string(pending->limit.limit_type)},
                              {"limit.limit_value", pending->limit.limit_value}});
    }
    kTransactionLog.with(log::Level::info, "Transaction started",
                         {{"transaction_id", transaction.id},
                          {"charge_point_id", transaction.charge_point_id},
                          {"connector_id", transaction.connector_id},
                          {"id_tag", transaction.id_tag}});
    co_return StartedTransaction{stored->result, std::move(stored->transaction)};
}

// The reference stays valid only while something, such as this object, still holds the shared
// store.
const domain::storage::Store& TransactionRecords::store() const noexcept { return *repositories_; }

}  // namespace velkora::app
