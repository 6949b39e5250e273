/*
 * Tells a 1.6 charge point where and from when to fetch new firmware, and reports acceptance once
 * an answer has arrived.
 */
#include "application/charging/commands/v16/builders.hpp"
#include "application/charging/commands/v16/call.hpp"

namespace velkora::app::v16 {

using commands::kBuilderLog;
using commands::log_text;

namespace {
// Any answer is taken as acceptance: the 1.6 answer is an empty object.
std::expected<nlohmann::json, std::string> accept_any(const nlohmann::json& answer) { return answer; }
}  // namespace

Async<std::string> update_firmware(CommandSender& sender, std::string charge_point_id, UpdateFirmwareArgs args) {
    // Converted once, so the log entry and the request show the same time.
    const auto retrieve_date = commands::ocpp_time(args.retrieve_date);
    kBuilderLog.with(
        log::Level::info, "v1.6 UpdateFirmware",
        {{"charge_point_id", charge_point_id}, {"location", args.location}, {"retrieve_date", retrieve_date.text()}});
    const msg::UpdateFirmwareRequest request{.location = std::move(args.location),
                                             .retries = args.retries,
                                             .retrieve_date = retrieve_date,
                                             .retry_interval = args.retry_interval};
    // Calls exchange directly, because call would read the answer into a response record. With
    // accept_any the JSON passes unread, so its content cannot cause a failure, and the returned
    // text is constant: it says nothing about the download or the installation.
    co_return map_answer(co_await commands::exchange<nlohmann::json>(sender, std::move(charge_point_id),
                                                                     msg::UpdateFirmwareRequest::kAction,
                                                                     msg::to_json(request), &accept_any),
                         [](const nlohmann::json&) { return std::string("Accepted"); });
}

}  // namespace velkora::app::v16
