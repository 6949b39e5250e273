/*
 * Describes the firmware update command for the dispatcher, with one builder for each protocol
 * version that turns the same command record into that version's request. Both builders take the
 * command by mutable reference and move its location out, so a record can be built into a request
 * only once. The explicit instantiation at the end emits the dispatcher's send for this command.
 */
#include "application/charging/commands/station/command.hpp"

namespace velkora::app::commands {

template <>
struct Description<command::UpdateFirmware> {
    static constexpr Names names{"update_firmware", "UpdateFirmware"};
    struct V16 {
        static m16::UpdateFirmwareRequest request(const std::string& cp, command::UpdateFirmware& c) {
            const auto retrieve_date = ocpp_time(c.retrieve_date);
            // Reads the location, so it must stay ahead of the return that moves it.
            kBuilderLog.with(
                log::Level::info, "v1.6 UpdateFirmware",
                {{"charge_point_id", cp}, {"location", c.location}, {"retrieve_date", retrieve_date.text()}});
            return {.location = std::move(c.location),
                    .retries = c.retries,
                    .retrieve_date = retrieve_date,
                    .retry_interval = c.retry_interval};
        }
        // Any answer is taken as acceptance: the 1.6 answer is an empty object.
        static std::string raw_answer(const nlohmann::json&) { return "Accepted"; }
    };
    struct V201 {
        static m201::UpdateFirmwareRequest request(const std::string& cp, command::UpdateFirmware& c) {
            // Taken once, so that the log entry and the request carry the same number.
            const auto request_id = clock_request_id();
            const auto retrieve_date = ocpp201_time(c.retrieve_date);
            kBuilderLog.with(log::Level::info, "v2.0.1 UpdateFirmware",
                             {{"charge_point_id", cp},
                              {"location", c.location},
                              {"request_id", request_id},
                              {"retrieve_date", retrieve_date.text()}});
            return {.retries = c.retries,
                    .retry_interval = c.retry_interval,
                    .request_id = request_id,
                    .firmware = {.location = std::move(c.location), .retrieve_date_time = retrieve_date}};
        }
    };
};

}  // namespace velkora::app::commands

namespace velkora::app {
// Has to follow the Description specialization, which must be declared before anything
// instantiates it.
template CommandDispatcher::Async<std::string> CommandDispatcher::send(std::string, command::UpdateFirmware);
}
