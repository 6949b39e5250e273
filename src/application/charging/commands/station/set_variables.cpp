/*
 * Builds the OCPP 2.0.1 request that writes a batch of component variables, and turns the reply
 * into one status row per returned entry. The 1.6 side holds a text that points the caller to
 * ChangeConfiguration. An empty batch ends in an error instead of a request.
 */
#include "application/charging/commands/station/command.hpp"

namespace velkora::app::commands {

template <>
struct Description<command::SetVariables> {
    static constexpr Names names{"set_variables", ""};
    struct V16 {
        static constexpr std::string_view unsupported =
            "SetVariables is not available in OCPP 1.6. Use ChangeConfiguration instead.";
    };
    struct V201 {
        static std::expected<m201::SetVariablesRequest, CommandError> request(const std::string& cp,
                                                                              command::SetVariables& c) {
            kBuilderLog.with(log::Level::info, "v2.0.1 SetVariables",
                             {{"charge_point_id", cp}, {"count", c.variables.size()}});
            // Checked before the loop, which would otherwise produce a request with no entries.
            if (c.variables.empty())
                return std::unexpected(CommandError::empty_list(m201::SetVariablesRequest::kAction, "variable"));
            m201::SetVariablesRequest request;
            for (auto& v : c.variables) {
                // The strings are moved out of the command, so c.variables keeps its length but
                // not its contents.
                request.set_variable_data.push_back({.attribute_value = std::move(v.value),
                                                     .component = {.name = std::move(v.component)},
                                                     .variable = {.name = std::move(v.variable)}});
            }
            return request;
        }
        // Each row has its own status, so one call can succeed for some variables and fail for
        // others. The value written is not repeated in the row; names are moved out of the reply,
        // which is spent afterwards.
        static SetVariablesResult answer(m201::SetVariablesResponse& answer) {
            SetVariablesResult result;
            for (auto& r : answer.set_variable_result) {
                result.results.push_back({.component = std::move(r.component.name),
                                          .variable = std::move(r.variable.name),
                                          .status = status_text(r.attribute_status)});
            }
            return result;
        }
    };
};

}  // namespace velkora::app::commands

namespace velkora::app {
template CommandDispatcher::Async<SetVariablesResult> CommandDispatcher::send(std::string, command::SetVariables);
}
