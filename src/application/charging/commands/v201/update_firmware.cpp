/*
 * Sends UpdateFirmware to a v2.0.1 station and gives back the mapped answer as text.
 */
#include "application/charging/commands/v201/builders.hpp"
#include "application/charging/commands/v201/call.hpp"

namespace velkora::app::v201 {

using commands::kBuilderLog;
using commands::log_text;

Async<std::string> update_firmware(CommandSender& sender, std::string charge_point_id, UpdateFirmwareArgs args) {
    // Taken once, so the log entry and the request carry the same id.
    const auto request_id = commands::clock_request_id();
    const auto retrieve_date = commands::ocpp201_time(args.retrieve_date);
    kBuilderLog.with(log::Level::info, "v2.0.1 UpdateFirmware",
                     {{"charge_point_id", charge_point_id},
                      {"location", args.location},
                      {"request_id", request_id},
                      {"retrieve_date", retrieve_date.text()}});
    // Built after the log entry, because args.location is moved from here; charge_point_id is
    // likewise moved only in the call below. The retry fields pass through as given.
    const msg::UpdateFirmwareRequest request{
        .retries = args.retries,
        .retry_interval = args.retry_interval,
        .request_id = request_id,
        .firmware = {.location = std::move(args.location), .retrieve_date_time = retrieve_date}};
    co_return map_answer(co_await call<msg::UpdateFirmwareResponse>(sender, std::move(charge_point_id), request),
                         status_of);
}

}  // namespace velkora::app::v201
