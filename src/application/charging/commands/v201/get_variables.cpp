/*
 * Reads a list of device model variables from a station and returns a value and status for each
 * entry of the answer. A failed variable does not fail the call: its own status tells the caller.
 */
#include "application/charging/commands/v201/builders.hpp"
#include "application/charging/commands/v201/call.hpp"

namespace velkora::app::v201 {

using commands::kBuilderLog;
using commands::log_text;

Async<GetVariablesResult> get_variables(CommandSender& sender, std::string charge_point_id,
                                        std::vector<VariableSelector> variables) {
    kBuilderLog.with(log::Level::info, "v2.0.1 GetVariables",
                     {{"charge_point_id", charge_point_id}, {"count", variables.size()}});
    // An empty list ends with an error here, after the log line but before anything is sent.
    if (variables.empty()) co_return std::unexpected(empty_list(msg::GetVariablesRequest::kAction, "variable"));
    msg::GetVariablesRequest request;
    // Names are moved out of the caller's list, which is owned by this coroutine. Just the two
    // names are filled in, so the attribute type is left to the protocol default, Actual.
    for (auto& v : variables) {
        request.get_variable_data.push_back(
            {.component = {.name = std::move(v.component)}, .variable = {.name = std::move(v.variable)}});
    }
    co_return map_answer(co_await call<msg::GetVariablesResponse>(sender, std::move(charge_point_id), request),
                         [](msg::GetVariablesResponse& answer) {
                             GetVariablesResult result;
                             // Results follow the answer, not the request, so match them by
                             // component and variable name and not by position.
                             for (auto& r : answer.get_variable_result) {
                                 result.results.push_back({.component = std::move(r.component.name),
                                                           .variable = std::move(r.variable.name),
                                                           .value = std::move(r.attribute_value),
                                                           .status = status_text(r.attribute_status)});
                             }
                             return result;
                         });
}

}  // namespace velkora::app::v201
