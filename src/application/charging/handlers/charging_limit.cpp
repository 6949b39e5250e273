/*
 * Compares a transaction's stored readings with its limit and, once the limit is met, asks the
 * station to stop. enforce_charging_limit first marks the transaction through service->limits(),
 * then spawns send_limit_stop on the given executor and returns. The mark is the shared state: it
 * holds back further stops for that transaction, and send_limit_stop removes it when the command
 * returns an error.
 */
#include "application/charging/handlers/charging_limit.hpp"

#include "application/charging/commands/command_sender.hpp"
#include "application/charging/services/charge_point.hpp"
#include "shared/logging/log.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <nlohmann/json.hpp>

namespace velkora::app {

namespace {

const log::Logger kLimitLog("ocpp");

// Runs detached and can outlive the caller, so it takes the shared pointers and the id by value.
// send_failed is only a view: its text must outlive the task.
boost::asio::awaitable<void> send_limit_stop(std::shared_ptr<ChargePointService> service,
                                             std::shared_ptr<CommandSender> commands, std::string charge_point_id,
                                             std::int32_t transaction_id, std::string_view send_failed) {
    // The station's answer, Accepted or Rejected, changes nothing: its StopTransaction ends the session.
    nlohmann::json payload = nlohmann::json::object();
    payload["transactionId"] = transaction_id;
    auto answer = co_await commands->send_command(charge_point_id, "RemoteStopTransaction", std::move(payload));
    if (!answer) {
        kLimitLog.with(log::Level::error, send_failed,
                  {{"charge_point_id", charge_point_id},
                   {"transaction_id", transaction_id},
                   {"error", answer.error()}});
        // With the mark left in place, enforce_charging_limit would return early on later readings
        // and no stop would be sent again.
        service->limits().forget_limit_stop(transaction_id);
    }
}

}  // namespace

std::string_view limit_type_log_name(domain::LimitType type) noexcept {
    switch (type) {
        case domain::LimitType::Energy: return "Energy";
        case domain::LimitType::Amount: return "Amount";
        case domain::LimitType::Soc: return "Soc";
    }
    return {};
}

std::optional<double> charging_limit_progress(const domain::Transaction& transaction) noexcept {
    if (!transaction.limit_type || !transaction.limit_value) return std::nullopt;
    switch (*transaction.limit_type) {
        case domain::LimitType::Soc:
            if (!transaction.current_soc) return std::nullopt;
            return static_cast<double>(*transaction.current_soc);
        case domain::LimitType::Energy: {
            // Nothing delivered is known before the session's start reading.
            const auto consumed = transaction.consumed_wh();
            if (!transaction.last_meter_value || !consumed) return std::nullopt;
            // With 12500 Wh consumed the progress is 12.5, in kWh like the limit.
            return static_cast<double>(*consumed) / 1000.0;
        }
        case domain::LimitType::Amount:
            return std::nullopt;
    }
    return std::nullopt;
}

bool charging_limit_reached(const domain::Transaction& transaction) noexcept {
    const auto progress = charging_limit_progress(transaction);
    // A progress exists only if limit_value does, so the dereference has a value. Equal counts as
    // reached: 80 percent against a limit of 80.
    return progress && *progress >= *transaction.limit_value;
}

void enforce_charging_limit(const boost::asio::any_io_executor& executor, std::shared_ptr<ChargePointService> service,
                            std::shared_ptr<CommandSender> commands, const std::string& charge_point_id,
                            const domain::Transaction& transaction, LimitStopTexts texts) {
    if (!charging_limit_reached(transaction)) return;
    // Whoever marks the transaction first sends the one stop.
    if (!service->limits().mark_limit_stop_sent(transaction.id)) return;
    // charging_limit_reached was true, so limit_type and limit_value are both set here.
    kLimitLog.with(log::Level::warn, texts.reached,
              {{"charge_point_id", charge_point_id},
               {"transaction_id", transaction.id},
               {"limit_type", limit_type_log_name(*transaction.limit_type)},
               {"limit_value", *transaction.limit_value}});
    // The mark is set before the spawn, so a reading handled while the command is still awaited
    // does not send a second one. The task gets its own copies of charge_point_id and
    // transaction.id, not the caller's references.
    boost::asio::co_spawn(executor,
                          send_limit_stop(std::move(service), std::move(commands), charge_point_id, transaction.id,
                                          texts.send_failed),
                          boost::asio::detached);
}

}  // namespace velkora::app
