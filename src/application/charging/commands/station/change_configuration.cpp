/*
 * Sends a key and its new value to a 1.6 station and returns the answer's status text, while a
 * 2.0.1 session gets the error text below and nothing is sent.
 */
#include "application/charging/commands/station/command.hpp"

namespace velkora::app::commands {

template <>
struct Description<command::ChangeConfiguration> {
    static constexpr Names names{"change_configuration", ""};
    struct V16 {
        static m16::ChangeConfigurationRequest request(const std::string& cp, command::ChangeConfiguration& c) {
            kBuilderLog.with(log::Level::info, "v1.6 ChangeConfiguration", {{"charge_point_id", cp}, {"key", c.key}});
            // The moves empty the command's strings, so the log line above has to read the key
            // first.
            return {.key = std::move(c.key), .value = std::move(c.value)};
        }
    };
    struct V201 {
        static constexpr std::string_view unsupported =
            "ChangeConfiguration is not available in OCPP 2.0.1. Use SetVariables instead.";
    };
};

}  // namespace velkora::app::commands

namespace velkora::app {
template CommandDispatcher::Async<std::string> CommandDispatcher::send(std::string, command::ChangeConfiguration);
}
