/*
 * Starts, ends and measures a charging session in memory; storing the result is left to the
 * caller.
 */
#include "domain/transaction/transaction.hpp"

namespace velkora::domain {

Transaction Transaction::create(std::int32_t id, std::string charge_point_id, std::int32_t connector_id,
                                std::string id_tag, std::int64_t meter_start) {
    Transaction t;
    t.id = id;
    t.charge_point_id = std::move(charge_point_id);
    t.connector_id = connector_id;
    t.id_tag = std::move(id_tag);
    t.meter_start = meter_start;
    t.started_at = shared::utc_now();
    return t;
}

void Transaction::stop(std::int64_t meter_stop_wh, std::optional<std::string> reason) {
    meter_stop = meter_stop_wh;
    stopped_at = shared::utc_now();
    stop_reason = std::move(reason);
    status = TransactionStatus::Completed;
}

std::optional<std::int64_t> Transaction::consumed_wh() const {
    // The stop reading wins over the last meter value: start 1000, last 5100 and stop 5200 give
    // 4200.
    const auto reading = meter_stop ? meter_stop : last_meter_value;
    // While the start is pending, `meter_start` holds no reading, and subtracting it would give a
    // false amount.
    if (!reading || start_reading_pending) return std::nullopt;
    return *reading - meter_start;
}

}  // namespace velkora::domain
