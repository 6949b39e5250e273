#pragma once
// Charging limits that a remote start attached to a transaction, checked against the readings
// stored on it. When one is reached the station is asked once to stop, from a task of its own:
// the answer comes back through the very connection whose frame is being handled.
#include "domain/transaction/transaction.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velkora::app {

class ChargePointService;
class CommandSender;

// "Energy", "Amount" or "Soc" (the log text of a limit type).
std::string_view limit_type_log_name(domain::LimitType type) noexcept;

// How far the session is in the limit's unit (kWh delivered, percent); none when the transaction
// has no complete limit, lacks the reading, or has an amount limit (not enforced on readings).
std::optional<double> charging_limit_progress(const domain::Transaction& transaction) noexcept;

// True when the transaction has a limit that its stored readings reach or pass.
bool charging_limit_reached(const domain::Transaction& transaction) noexcept;

struct LimitStopTexts {
    std::string_view reached;         // WARN when the stop is sent
    std::string_view send_failed;     // ERROR when the stop could not be sent or was not answered
};

// When the transaction's limit is reached and no stop was sent for it yet, marks it and spawns a
// RemoteStopTransaction to the station on `executor` without waiting. A stop that fails unmarks
// the transaction, so the next reading tries again.
void enforce_charging_limit(const boost::asio::any_io_executor& executor, std::shared_ptr<ChargePointService> service,
                            std::shared_ptr<CommandSender> commands, const std::string& charge_point_id,
                            const domain::Transaction& transaction, LimitStopTexts texts);

}  // namespace velkora::app
