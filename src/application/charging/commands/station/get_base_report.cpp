/*
 * Asks a 2.0.1 station for a report of the chosen scope and returns the status text of its answer.
 * The caller supplies the request id, which is sent unchanged.
 */
#include "application/charging/commands/station/command.hpp"
#include "application/charging/commands/v201/builders.hpp"

namespace velkora::app::v201 {

msg::ReportBaseEnum report_base(std::string_view text) {
    if (text == "ConfigurationInventory") return msg::ReportBaseEnum::ConfigurationInventory;
    if (text == "SummaryInventory") return msg::ReportBaseEnum::SummaryInventory;
    // Text that matches neither name above exactly, the empty string included, selects the full
    // inventory, so this function reports no error.
    return msg::ReportBaseEnum::FullInventory;
}

}  // namespace velkora::app::v201

namespace velkora::app::commands {

template <>
struct Description<command::GetBaseReport> {
    static constexpr Names names{"get_base_report", "GetBaseReport"};
    struct V16 {
        // Naming this not_offered gives the caller a NotOffered error in place of
        // UnsupportedVersion, though neither sends anything.
        static constexpr std::string_view not_offered = "GetBaseReport is not supported for OCPP 1.6 charge points";
    };
    struct V201 {
        static m201::GetBaseReportRequest request(const std::string& cp, const command::GetBaseReport& c) {
            kBuilderLog.with(log::Level::info, "v2.0.1 GetBaseReport",
                             {{"charge_point_id", cp}, {"request_id", c.request_id}, {"report_base", c.report_base}});
            return {.request_id = c.request_id, .report_base = v201::report_base(c.report_base)};
        }
    };
};

}  // namespace velkora::app::commands

namespace velkora::app {
template CommandDispatcher::Async<std::string> CommandDispatcher::send(std::string, command::GetBaseReport);
}
