/*
 * Builds the OCPP 2.0.1 request that reads a batch of component variables and turns the reply into
 * one result row per returned entry. The 1.6 side holds a text that points the caller to
 * GetConfiguration. An empty batch ends in an error instead of a request.
 */
#include "application/charging/commands/station/command.hpp"

namespace velkora::app::commands {

template <>
struct Description<command::GetVariables> {
    static constexpr Names names{"get_variables", ""};
    struct V16 {
        static constexpr std::string_view unsupported =
            "GetVariables is not available in OCPP 1.6. Use GetConfiguration instead.";
    };
    struct V201 {
        static std::expected<m201::GetVariablesRequest, CommandError> request(const std::string& cp,
                                                                              command::GetVariables& c) {
            kBuilderLog.with(log::Level::info, "v2.0.1 GetVariables",
                             {{"charge_point_id", cp}, {"count", c.variables.size()}});
            // The check comes after the log line, so a refused call still leaves a trace with
            // count 0.
            if (c.variables.empty())
                return std::unexpected(CommandError::empty_list(m201::GetVariablesRequest::kAction, "variable"));
            m201::GetVariablesRequest request;
            for (auto& v : c.variables) {
                request.get_variable_data.push_back(
                    {.component = {.name = std::move(v.component)}, .variable = {.name = std::move(v.variable)}});
            }
            return request;
        }
        // The reply is taken by non-const reference so its strings can be moved out; it is spent
        // afterwards. Rows follow the order of the reply, not of the request, and nothing here
        // pairs the two.
        static GetVariablesResult answer(m201::GetVariablesResponse& answer) {
            GetVariablesResult result;
            for (auto& r : answer.get_variable_result) {
                result.results.push_back({.component = std::move(r.component.name),
                                          .variable = std::move(r.variable.name),
                                          .value = std::move(r.attribute_value),
                                          .status = status_text(r.attribute_status)});
            }
            return result;
        }
    };
};

}  // namespace velkora::app::commands

namespace velkora::app {
template CommandDispatcher::Async<GetVariablesResult> CommandDispatcher::send(std::string, command::GetVariables);
}
