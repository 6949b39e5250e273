/*
 * Wraps the dispatcher's remote start and stop with the bookkeeping around them. A start arms its
 * limit, awaits the station and withdraws the limit on anything but acceptance; a stop looks up
 * the station's transaction id, sends the request and completes the session on acceptance. Both
 * hand the dispatcher's result back to the caller unchanged.
 */
#include "application/charging/services/remote_control.hpp"

#include "application/charging/commands/dispatcher.hpp"
#include "application/charging/services/transaction_admin.hpp"

namespace velkora::app {

// A case-sensitive substring match, so text around the word does not matter.
bool RemoteControl::accepted(std::string_view status) { return status.find("Accepted") != std::string_view::npos; }

boost::asio::awaitable<CommandResult<std::string>> RemoteControl::start(RemoteStart request) {
    std::optional<PendingLimits::ArmedLimit> armed;
    if (request.limit) {
        // Only the limit is moved out; the station id and limit_connector are needed again for the
        // command and the withdrawal.
        armed = limits_.arm_pending_limit(request.charge_point_id, request.limit_connector, std::move(*request.limit));
    }
    auto status = co_await dispatcher_.remote_start(request.charge_point_id, std::move(request.id_tag),
                                                    request.connector_id);
    // Covers a failed command as well as a refusal. Without it the limit would wait for some later
    // session on the connector.
    if (armed && !(status && accepted(*status)))
        limits_.withdraw_pending_limit(request.charge_point_id, request.limit_connector, *armed);
    co_return status;
}

boost::asio::awaitable<CommandResult<std::string>> RemoteControl::stop(std::string charge_point_id,
                                                                       std::int32_t transaction_id) {
    // A 2.0.1 station knows the transaction by its own id, stored from its TransactionEvents.
    auto station_transaction_id = co_await transactions_->station_transaction_id(charge_point_id, transaction_id);
    auto status = co_await dispatcher_.remote_stop(charge_point_id, transaction_id, std::move(station_transaction_id));
    // A refusal or a failed command leaves the stored session as it was.
    if (status && accepted(*status)) co_await transactions_->complete_remote_stop(charge_point_id, transaction_id);
    co_return status;
}

}  // namespace velkora::app
