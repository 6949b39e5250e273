/*
 * Writes a list of device model variables on a station and returns a status for each entry of the
 * answer. One variable may be rejected while others are accepted, so callers must look at each
 * status and not just at the success of the call.
 */
#include "application/charging/commands/v201/builders.hpp"
#include "application/charging/commands/v201/call.hpp"

namespace velkora::app::v201 {

using commands::kBuilderLog;
using commands::log_text;

Async<SetVariablesResult> set_variables(CommandSender& sender, std::string charge_point_id,
                                        std::vector<VariableAssignment> variables) {
    // Logs how many variables are written, not their names or values.
    kBuilderLog.with(log::Level::info, "v2.0.1 SetVariables",
                     {{"charge_point_id", charge_point_id}, {"count", variables.size()}});
    // An empty list ends here with an error and no message goes out.
    if (variables.empty()) co_return std::unexpected(empty_list(msg::SetVariablesRequest::kAction, "variable"));
    msg::SetVariablesRequest request;
    // Values and names are moved from the coroutine's own copy of the list, which is not read
    // again afterwards.
    for (auto& v : variables) {
        request.set_variable_data.push_back({.attribute_value = std::move(v.value),
                                             .component = {.name = std::move(v.component)},
                                             .variable = {.name = std::move(v.variable)}});
    }
    co_return map_answer(co_await call<msg::SetVariablesResponse>(sender, std::move(charge_point_id), request),
                         [](msg::SetVariablesResponse& answer) {
                             SetVariablesResult result;
                             // The written value is not part of the result; component and variable
                             // names identify each entry.
                             for (auto& r : answer.set_variable_result) {
                                 result.results.push_back({.component = std::move(r.component.name),
                                                           .variable = std::move(r.variable.name),
                                                           .status = status_text(r.attribute_status)});
                             }
                             return result;
                         });
}

}  // namespace velkora::app::v201
