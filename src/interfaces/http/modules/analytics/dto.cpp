/*
 * Describes the analytics reports and their query strings as constexpr field tables, then builds
 * the JSON writers, the query readers and the documentation from those tables. A dto::Of<T>
 * argument picks the table for a type by overload, so the to_json functions and documented_records
 * work from the same description of a record. Tables for reports sit in the application namespace
 * beside their records, while the query tables sit in the HTTP namespace with PeriodParams and
 * PeakHoursParams. The tables return auto, so they have to be defined ahead of the code that uses
 * them.
 */
#include "interfaces/http/modules/analytics/dto.hpp"

#include "interfaces/http/common/dto_table.hpp"
#include "interfaces/http/common/query.hpp"
#include "interfaces/http/common/query_table.hpp"

namespace velkora::app::analytics {

using http::Json;
namespace dto = http::dto;

// The Of<> parameter has no name because its type alone matters: it selects this overload. As
// AnalyticsSummary is a template argument of it, argument-dependent lookup also searches this
// namespace, which is why the table must stay here and not move to the HTTP namespace.
constexpr auto describe(dto::Of<AnalyticsSummary>) {
    using R = AnalyticsSummary;
    // Each entry ties a JSON name to a member pointer, a schema type and a text. Renaming the C++
    // member leaves the JSON name alone, while changing the string changes what clients see. Money
    // is a whole number of the smallest unit: 1250 means 12.50 in a currency with a hundred parts
    // to the unit.
    return dto::record(
        "AnalyticsSummary", "Overall dashboard summary.",
        dto::required("total_stations", &R::total_stations, dto::kUint64, "Total number of registered stations."),
        dto::required("stations_online", &R::stations_online, dto::kUint64, "Stations currently online."),
        dto::required("stations_offline", &R::stations_offline, dto::kUint64, "Stations currently offline."),
        dto::required("active_transactions", &R::active_transactions, dto::kUint64,
                      "Active (in-progress) transactions right now."),
        dto::required("transactions_today", &R::transactions_today, dto::kUint64, "Completed transactions today."),
        dto::required("revenue_today", &R::revenue_today, dto::kInt64,
                      "Revenue today in smallest currency unit (e.g. cents/tiyin)."),
        dto::required("revenue_month", &R::revenue_month, dto::kInt64, "Revenue this month in smallest currency unit."),
        dto::required("energy_today_wh", &R::energy_today_wh, dto::kInt64, "Total energy consumed today in Wh."),
        dto::required("energy_month_wh", &R::energy_month_wh, dto::kInt64, "Total energy consumed this month in Wh."),
        dto::required("currency", &R::currency, dto::kString,
                      "Currency code (from most recent transaction, or \"UZS\")."));
}

// The published name differs from the type name: this record appears in the API as
// "RevenueResponse", and the endpoint documentation asks for it by that string.
constexpr auto describe(dto::Of<RevenueReport>) {
    using R = RevenueReport;
    // The element type is given by name through dto::ref, so "RevenueBucket" has to equal the name
    // in that record's own table below. The compiler does not compare the two strings, and a
    // rename in one place would leave the reference pointing at nothing.
    return dto::record("RevenueResponse", "Revenue breakdown response.",
                       dto::required("granularity", &R::granularity, dto::kString,
                                     "The requested period granularity (\"day\", \"week\", \"month\")."),
                       dto::required("buckets", &R::buckets, dto::array_of(dto::ref("RevenueBucket"))),
                       dto::required("total_revenue", &R::total_revenue, dto::kInt64, "Sum of all buckets."),
                       dto::required("currency", &R::currency, dto::kString));
}

constexpr auto describe(dto::Of<RevenueBucket>) {
    using R = RevenueBucket;
    // The label is text whose form depends on the granularity, so a reader needs the report's
    // granularity field to interpret it.
    return dto::record(
        "RevenueBucket", "Revenue data point (one per day/week/month bucket).",
        dto::required("period", &R::period, dto::kString, "Bucket label (ISO date, ISO week, or YYYY-MM)."),
        dto::required("revenue", &R::revenue, dto::kInt64, "Total revenue in smallest currency unit."),
        dto::required("transaction_count", &R::transaction_count, dto::kUint64, "Number of completed transactions."));
}

// Published as "EnergyResponse". It has the shape of the revenue report without a currency, since
// its total is in watt-hours: 1500 stands for 1.5 kWh.
constexpr auto describe(dto::Of<EnergyReport>) {
    using R = EnergyReport;
    return dto::record("EnergyResponse", "Energy breakdown response.",
                       dto::required("granularity", &R::granularity, dto::kString),
                       dto::required("buckets", &R::buckets, dto::array_of(dto::ref("EnergyBucket"))),
                       dto::required("total_energy_wh", &R::total_energy_wh, dto::kInt64, "Sum of all buckets in Wh."));
}

constexpr auto describe(dto::Of<EnergyBucket>) {
    using R = EnergyBucket;
    // The name here is the target of the dto::ref in the energy report above, so both strings
    // change together.
    return dto::record("EnergyBucket", "Energy data point.",
                       dto::required("period", &R::period, dto::kString, "Bucket label."),
                       dto::required("energy_wh", &R::energy_wh, dto::kInt64, "Energy consumed in Wh."),
                       dto::required("transaction_count", &R::transaction_count, dto::kUint64, "Number of transactions."));
}

constexpr auto describe(dto::Of<PeakHoursReport>) {
    using R = PeakHoursReport;
    // busiest_hour holds an hour of the day and is a required number, so a report without
    // transactions still carries a value there. Clients can look at the transaction counts in
    // hours to tell that case apart.
    return dto::record("PeakHoursResponse", "Peak hours response.",
                       dto::required("hours", &R::hours, dto::array_of(dto::ref("PeakHourEntry")),
                                     "24 entries, one per hour."),
                       dto::required("busiest_hour", &R::busiest_hour, dto::kUint32, "The busiest hour (0–23)."));
}

constexpr auto describe(dto::Of<PeakHourEntry>) {
    using R = PeakHourEntry;
    // Transactions are described as counted by their start: one running from 13:50 to 15:10
    // belongs to hour 13 and adds nothing to the counts of hours 14 and 15.
    return dto::record("PeakHourEntry", "Peak-hour entry (0–23).",
                       dto::required("hour", &R::hour, dto::kUint32, "Hour of day (0–23)."),
                       dto::required("transaction_count", &R::transaction_count, dto::kUint64,
                                     "Number of transactions that started in this hour."),
                       dto::required("energy_wh", &R::energy_wh, dto::kInt64, "Total energy consumed in this hour (Wh)."));
}

// The list is wrapped in a record rather than sent as a bare array, so further members can be
// added beside "stations" without changing the shape clients already read.
constexpr auto describe(dto::Of<StationUptimeReport>) {
    return dto::record("StationUptimeResponse", "Station uptime response.",
                       dto::required("stations", &StationUptimeReport::stations,
                                     dto::array_of(dto::ref("StationUptimeEntry"))));
}

constexpr auto describe(dto::Of<StationUptimeEntry>) {
    using R = StationUptimeEntry;
    // The two heartbeat members are optional, so a station without a heartbeat has them left out
    // of its JSON instead of set to a placeholder. The others are required. status and
    // is_connected are separate fields, and nothing in this table derives one from the other.
    return dto::record(
        "StationUptimeEntry", "Per-station uptime entry.", dto::required("charge_point_id", &R::charge_point_id, dto::kString),
        dto::required("vendor", &R::vendor, dto::kString), dto::required("model", &R::model, dto::kString),
        dto::required("status", &R::status, dto::kString,
                      "Current status (\"Online\" / \"Offline\" / \"Unavailable\" / \"Unknown\")."),
        dto::required("is_connected", &R::is_connected, dto::kBoolean,
                      "Whether the station is currently connected via WebSocket."),
        dto::optional("last_heartbeat", &R::last_heartbeat, dto::kString, "Last heartbeat as ISO 8601 (if any)."),
        dto::optional("seconds_since_heartbeat", &R::seconds_since_heartbeat, dto::kInt64,
                      "Seconds since last heartbeat."),
        dto::required("total_transactions", &R::total_transactions, dto::kUint64, "Total completed transactions."),
        dto::required("total_energy_wh", &R::total_energy_wh, dto::kInt64, "Total energy delivered (Wh)."));
}

// These writers hold no field lists of their own: dto::write takes the fields from the describe
// overload for the argument's type. A new member therefore reaches the JSON once it has an entry
// in the table, and stays out until then.
void to_json(Json& j, const AnalyticsSummary& s) { dto::write(j, s); }
void to_json(Json& j, const StationUptimeEntry& e) { dto::write(j, e); }
void to_json(Json& j, const StationUptimeReport& r) { dto::write(j, r); }
void to_json(Json& j, const RevenueBucket& b) { dto::write(j, b); }
void to_json(Json& j, const RevenueReport& r) { dto::write(j, r); }
void to_json(Json& j, const EnergyBucket& b) { dto::write(j, b); }
void to_json(Json& j, const EnergyReport& r) { dto::write(j, r); }
void to_json(Json& j, const PeakHourEntry& h) { dto::write(j, h); }
void to_json(Json& j, const PeakHoursReport& r) { dto::write(j, r); }

}  // namespace velkora::app::analytics

namespace velkora::http::analytics {

// Returns one component for each describe overload above. The bucket and entry types are listed
// beside their reports because the reports refer to them by name, so a new nested record needs an
// entry here as well as a table. The query records are absent, as they are published as
// parameters.
std::vector<openapi::Component> documented_records() {
    using namespace app::analytics;
    return {dto::component<AnalyticsSummary>(), dto::component<RevenueReport>(),     dto::component<RevenueBucket>(),
            dto::component<EnergyReport>(),     dto::component<EnergyBucket>(),      dto::component<PeakHoursReport>(),
            dto::component<PeakHourEntry>(),    dto::component<StationUptimeReport>(), dto::component<StationUptimeEntry>()};
}

constexpr auto describe_query(dto::Of<PeriodParams>) {
    using R = PeriodParams;
    // The default is only mentioned in the text: a missing period leaves the optional empty, and
    // the handler fills in "day". The field is typed as a plain string, so the three permitted
    // words are likewise documentation and not a check made by this table.
    return dto::query_fields(
        dto::query::defaulted("period", &R::period, dto::kString, "Granularity: day, week, month (default: day)"));
}

// Reading and documenting go through the same describe_query table, which keeps the accepted
// parameter names and the published ones from drifting apart.
PeriodParams PeriodParams::read_query(QueryReader& reader) { return dto::read_query_fields<PeriodParams>(reader); }
std::vector<openapi::Parameter> PeriodParams::parameters() { return dto::query_parameters<PeriodParams>(); }

constexpr auto describe_query(dto::Of<PeakHoursParams>) {
    using R = PeakHoursParams;
    // As with period, the default is only text here. A missing days stays empty in the record, and
    // the handler passes it on that way.
    return dto::query_fields(
        dto::query::defaulted("days", &R::days, dto::kUint32, "Look-back period in days (default 30)"));
}

PeakHoursParams PeakHoursParams::read_query(QueryReader& reader) { return dto::read_query_fields<PeakHoursParams>(reader); }
std::vector<openapi::Parameter> PeakHoursParams::parameters() { return dto::query_parameters<PeakHoursParams>(); }

}  // namespace velkora::http::analytics
