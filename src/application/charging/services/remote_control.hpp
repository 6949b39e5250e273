#pragma once
// The operator's remote start and stop of a session: a remote start's charging limit is armed
// before the request goes out (the station may report the start right after accepting) and
// withdrawn unless the station accepts; a 2.0.1 station is asked to stop the transaction by its
// own id; an accepted remote stop completes the session (see app::complete_remote_stop).
#include "application/charging/commands/command_error.hpp"
#include "application/charging/services/pending_limits.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velkora::app {

class CommandDispatcher;
class TransactionAdminService;

struct RemoteStart {
    std::string charge_point_id;
    std::string id_tag;
    std::optional<std::int32_t> connector_id;  // as sent; none: the station chooses
    std::uint32_t limit_connector = 1;         // the connector whose next session takes the limit
    std::optional<PendingChargingLimit> limit{};
};

class RemoteControl {
public:
    // `transactions` is needed by stop() only.
    RemoteControl(CommandDispatcher& dispatcher, PendingLimits& limits, TransactionAdminService* transactions)
        : dispatcher_(dispatcher), limits_(limits), transactions_(transactions) {}

    // Whether a station's answer status accepts the request.
    static bool accepted(std::string_view status);

    // The station's answer status, or the command's failure.
    boost::asio::awaitable<CommandResult<std::string>> start(RemoteStart request);
    boost::asio::awaitable<CommandResult<std::string>> stop(std::string charge_point_id, std::int32_t transaction_id);

private:
    CommandDispatcher& dispatcher_;
    PendingLimits& limits_;
    TransactionAdminService* transactions_;
};

}  // namespace velkora::app
