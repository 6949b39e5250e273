/*
 * Converts each part of a NotifyReport into ReportVariable entries and appends them to the
 * handler's device report store, keyed by charge point and request id. The helpers flatten the
 * nested message data into one entry per component and variable, and the handler then logs the
 * part, stores it and, after the last one, logs the totals. The sequence number is only logged; it
 * does not sort or check the parts.
 */
#include "application/charging/handlers/ocpp_v201/actions.hpp"
#include "application/charging/services/device_report.hpp"

#include <fmt/format.h>

namespace velkora::app::v201 {

namespace {

// The system's own names of the data types (not the standard's JSON texts "string", "dateTime" ...).
std::string_view data_type_name(msg::DataEnum type) {
    // There is no default case, so a compiler with switch warnings on can point out an enumerator
    // added later without a name here. The return after the switch covers values outside the list.
    switch (type) {
        case msg::DataEnum::string: return "String";
        case msg::DataEnum::decimal: return "Decimal";
        case msg::DataEnum::integer: return "Integer";
        case msg::DataEnum::dateTime: return "Datetime";
        case msg::DataEnum::boolean: return "Boolean";
        case msg::DataEnum::OptionList: return "OptionList";
        case msg::DataEnum::SequenceList: return "SequenceList";
        case msg::DataEnum::MemberList: return "MemberList";
    }
    return "String";
}

// Keeps an absent value absent instead of turning it into an empty text, so the two stay
// distinguishable in the stored report.
template <class Enum>
std::optional<std::string> enum_text(const std::optional<Enum>& value) {
    if (!value) return std::nullopt;
    return std::string(msg::to_string(*value));
}

// Ids were range checked on reading.
ReportVariable report_variable(const msg::ReportData& data) {
    ReportVariable variable{.component = data.component.name,
                            .component_instance = data.component.instance,
                            .variable = data.variable.name,
                            .variable_instance = data.variable.instance};
    // The connector id is nested in the EVSE, so it can only be set along with an EVSE id. A
    // component without an EVSE leaves both unset.
    if (const auto& evse = data.component.evse) {
        variable.evse_id = static_cast<std::int32_t>(evse->id);
        if (evse->connector_id) variable.connector_id = static_cast<std::int32_t>(*evse->connector_id);
    }
    for (const auto& attribute : data.variable_attribute) {
        // An attribute sent without a type is taken as Actual. With only the value "16" given, the
        // entry holds the text of Actual, the value "16" and no mutability.
        variable.attributes.push_back(VariableAttributeEntry{
            .type = std::string(msg::to_string(attribute.type.value_or(msg::AttributeEnum::Actual))),
            .value = attribute.value,
            .mutability = enum_text(attribute.mutability)});
    }
    // Without characteristics, the data type and unit keep the defaults of ReportVariable.
    if (const auto& characteristics = data.variable_characteristics) {
        variable.data_type = std::string(data_type_name(characteristics->data_type));
        variable.unit = characteristics->unit;
    }
    return variable;
}

}  // namespace

// Parts are collected per request id in the device report store, in arrival order.
Answer<msg::NotifyReportRequest> handle_notify_report(Handler& handler, const msg::NotifyReportRequest& request) {
    const auto request_id = static_cast<std::int32_t>(request.request_id);
    // Stays empty when the part has no report data. Such a part is still appended below, so an
    // empty last part can also complete a report.
    std::vector<ReportVariable> variables;
    if (request.report_data) {
        variables.reserve(request.report_data->size());
        for (const auto& data : *request.report_data) variables.push_back(report_variable(data));
    }

    const std::string& cp = handler.charge_point_id();
    const bool tbc = request.tbc.value_or(false);
    // Logged before the append, because the variables are moved into the store there and their
    // count would no longer be reliable.
    kLog.with(
        log::Level::info,
        fmt::format("V201 NotifyReport received (part {}{})", request.seq_no, more_coming_suffix(tbc, ", final")),
        {{"charge_point_id", cp},
         {"request_id", request_id},
         {"seq_no", request.seq_no},
         {"tbc", tbc},
         {"variables", variables.size()}});

    // A part past the station's byte bound is left out (the store warns); the answer stays {}.
    auto& reports = handler.device_reports();
    // The append comes first in the condition so that it runs for every part; tbc only decides
    // whether the report is complete. With two parts, tbc true then false, the totals are logged
    // after the second alone. If the last part is not taken, no completion is logged.
    if (reports.append_report(cp, request_id, std::move(variables), tbc) && !tbc) {
        // The counts only: a copy of a large report would double what it holds.
        if (auto totals = reports.totals(cp, request_id)) {
            kLog.with(log::Level::info, "V201 NotifyReport complete — full report assembled",
                      {{"charge_point_id", cp},
                       {"request_id", request_id},
                       {"total_parts", totals->parts_received},
                       {"total_variables", totals->variables}});
        }
    }
    co_return msg::NotifyReportResponse{};
}

}  // namespace velkora::app::v201
