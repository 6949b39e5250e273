// The command module's documented components: its records' (from their field tables in dto.cpp)
// and the answers that have no record of their own.
#include "interfaces/http/modules/commands/dto.hpp"
#include "interfaces/http/modules/commands/handlers.hpp"
#include "interfaces/http/openapi/model.hpp"

#include <vector>

namespace velkora::http::openapi {

namespace {

// Mirrors one element of the `attributes` list that device_report_json writes. That function
// leaves out the `value` and `mutability` keys when the station gave none, so they are optional
// here while `type` is required.
Schema variable_attribute_entry() {
    return object("A single variable attribute entry.", {
        required("type", string_schema().describe("Attribute type: Actual, Target, MinSet, MaxSet.")),
        optional("value", string_schema().describe("The value.")),
        optional("mutability", string_schema().describe("Mutability: ReadOnly, WriteOnly, ReadWrite.")),
    });
}

// Hand-written because this answer has no field table in dto.cpp. A new key in the answer has to
// be added here as well, since nothing derives this schema from the handler.
Schema get_charging_profiles_http_response() {
    return object("GetChargingProfiles response.", {
        required("status", string_schema().describe("Status returned by the charge point (\"Accepted\" or \"NoProfiles\").")),
    });
}

// Kept by hand in step with device_report_json: a key written there without a condition is
// required here, one written under an `if` is optional. So `completed_at` is missing while the
// last part is still awaited, but `variables` is present even when it is an empty list.
Schema device_report() {
    return object("Aggregated device report for a single GetBaseReport request.", {
        required("charge_point_id", string_schema().describe("The charge point ID.")),
        required("request_id", int32_schema().describe("The request ID from GetBaseReport.")),
        required("started_at", date_time_schema().describe("When the first report part was received.")),
        optional("completed_at", date_time_schema().describe("When the last report part was received (tbc=false).")),
        required("in_progress", boolean_schema().describe("Whether the report is still being received.")),
        required("parts_received", int32_schema().describe("Total number of parts received.")),
        required("variables", array_of(ref("ReportVariable")).describe("All variables reported.")),
    });
}

// The station's nested component, EVSE and variable data are flattened into one level, as
// device_report_json writes them. The optional keys are left out when unset, not sent as null. The
// reference to VariableAttributeEntry works by name and must match the name registered in
// documented_components.
Schema report_variable() {
    return object("A single variable report entry (flattened from ReportDataType).", {
        required("component",
                 string_schema().describe("Component name (e.g. \"EVSE\", \"Connector\", \"ChargingStation\").")),
        optional("component_instance", string_schema().describe("Component instance, if any.")),
        optional("evse_id", int32_schema().describe("EVSE ID, if the variable is scoped to an EVSE.")),
        optional("connector_id", int32_schema().describe("Connector ID within the EVSE, if applicable.")),
        required("variable", string_schema().describe("Variable name.")),
        optional("variable_instance", string_schema().describe("Variable instance, if any.")),
        required("attributes", array_of(ref("VariableAttributeEntry")).describe("Attribute values (type → value).")),
        optional("data_type",
                 string_schema().describe("Data type (string, integer, boolean, etc.) from VariableCharacteristics.")),
        optional("unit", string_schema().describe("Unit of measurement.")),
    });
}

}  // namespace

}  // namespace velkora::http::openapi

namespace velkora::http::commands {

// Joins two sources: the records described by field tables and the hand-written schemas above. A
// component that is named by a `ref` or by a route's documentation needs an entry in one of them
// under exactly that name.
std::vector<openapi::Component> documented_components() {
    using namespace openapi;
    // Taken by value so that the hand-written entries can be appended to the list. Those entries
    // pair a name with the schema function itself, which is not called here.
    auto components = documented_records();
    // The answers without a record of their own (the device report is written by its handler).
    components.insert(components.end(), {{"GetChargingProfilesHttpResponse", get_charging_profiles_http_response},
                                         {"DeviceReport", device_report},
                                         {"ReportVariable", report_variable},
                                         {"VariableAttributeEntry", variable_attribute_entry}});
    return components;
}

}  // namespace velkora::http::commands
