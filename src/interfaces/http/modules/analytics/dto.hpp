#pragma once
// The dashboard's analytics as the API writes them, and the query records of its feeds.
#include "application/analytics/analytics_service.hpp"
#include "interfaces/http/common/api_response.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkora::http {
class QueryReader;
}

// Found by argument-dependent lookup, so they live with the records they write.
namespace velkora::app::analytics {
void to_json(http::Json& j, const AnalyticsSummary& s);
void to_json(http::Json& j, const StationUptimeEntry& e);  // absent heartbeat members left out
void to_json(http::Json& j, const StationUptimeReport& r);
void to_json(http::Json& j, const RevenueBucket& b);
void to_json(http::Json& j, const RevenueReport& r);
void to_json(http::Json& j, const EnergyBucket& b);
void to_json(http::Json& j, const EnergyReport& r);
void to_json(http::Json& j, const PeakHourEntry& h);
void to_json(http::Json& j, const PeakHoursReport& r);
}  // namespace velkora::app::analytics

namespace velkora::http::openapi {
struct Component;
struct Parameter;
}

namespace velkora::http::analytics {

struct PeriodParams {
    std::optional<std::string> period;  // absent: "day"

    static PeriodParams read_query(QueryReader& reader);
    static std::vector<openapi::Parameter> parameters();  // from the table that reads it
};

struct PeakHoursParams {
    std::optional<std::uint32_t> days;  // absent: 30

    static PeakHoursParams read_query(QueryReader& reader);
    static std::vector<openapi::Parameter> parameters();  // from the table that reads it
};

// The records above that the API documents, each named and described by its field table.
std::vector<openapi::Component> documented_records();

}  // namespace velkora::http::analytics
