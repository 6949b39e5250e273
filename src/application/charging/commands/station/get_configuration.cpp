/*
 * Reads configuration keys from a 1.6 station and returns the known ones with value and read-only
 * flag, apart from the names the station did not know.
 */
#include "application/charging/commands/station/command.hpp"

namespace velkora::app::commands {

template <>
struct Description<command::GetConfiguration> {
    static constexpr Names names{"get_configuration", ""};
    struct V16 {
        static m16::GetConfigurationRequest request(const std::string& cp, command::GetConfiguration& c) {
            // The keys are joined for the log before the return moves them out. An absent list is
            // logged as "none", an empty one as empty text.
            kBuilderLog.with(log::Level::info, "v1.6 GetConfiguration",
                             {{"charge_point_id", cp},
                              {"keys", c.keys ? fmt::format("{}", fmt::join(*c.keys, ",")) : std::string("none")}});
            return {.key = std::move(c.keys)};
        }
        static ConfigurationResult answer(m16::GetConfigurationResponse& answer) {
            ConfigurationResult result;
            // Here value_or copies the list, or gives an empty one when the field is absent. That
            // copy lives until the loop ends, so its strings can be moved out.
            for (auto& kv : answer.configuration_key.value_or(std::vector<m16::KeyValue>{})) {
                result.configuration.push_back(
                    {.key = std::move(kv.key), .value = std::move(kv.value), .readonly = kv.readonly});
            }
            result.unknown_keys = std::move(answer.unknown_key).value_or(std::vector<std::string>{});
            return result;
        }
    };
    struct V201 {
        static constexpr std::string_view unsupported =
            "GetConfiguration is not available in OCPP 2.0.1. Use GetVariables instead.";
    };
};

}  // namespace velkora::app::commands

namespace velkora::app {
template CommandDispatcher::Async<ConfigurationResult> CommandDispatcher::send(std::string, command::GetConfiguration);
}
