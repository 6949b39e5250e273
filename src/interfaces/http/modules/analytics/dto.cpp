#include "interfaces/http/modules/analytics/dto.hpp"

#include "interfaces/http/common/query.hpp"

namespace velkora::app::analytics {

using http::Json;

void to_json(Json& j, const AnalyticsSummary& s) {
    j = Json{{"total_stations", s.total_stations},   {"stations_online", s.stations_online},
             {"stations_offline", s.stations_offline}, {"active_transactions", s.active_transactions},
             {"transactions_today", s.transactions_today}, {"revenue_today", s.revenue_today},
             {"revenue_month", s.revenue_month},     {"energy_today_wh", s.energy_today_wh},
             {"energy_month_wh", s.energy_month_wh}, {"currency", s.currency}};
}

void to_json(Json& j, const StationUptimeEntry& e) {
    j = Json{{"charge_point_id", e.charge_point_id}, {"vendor", e.vendor}, {"model", e.model},
             {"status", e.status}, {"is_connected", e.is_connected}};
    if (e.last_heartbeat) j["last_heartbeat"] = *e.last_heartbeat;
    if (e.seconds_since_heartbeat) j["seconds_since_heartbeat"] = *e.seconds_since_heartbeat;
    j["total_transactions"] = e.total_transactions;
    j["total_energy_wh"] = e.total_energy_wh;
}

void to_json(Json& j, const StationUptimeReport& r) { j = Json{{"stations", r.stations}}; }

void to_json(Json& j, const RevenueBucket& b) {
    j = Json{{"period", b.period}, {"revenue", b.revenue}, {"transaction_count", b.transaction_count}};
}

void to_json(Json& j, const RevenueReport& r) {
    j = Json{{"granularity", r.granularity}, {"buckets", r.buckets}, {"total_revenue", r.total_revenue},
             {"currency", r.currency}};
}

void to_json(Json& j, const EnergyBucket& b) {
    j = Json{{"period", b.period}, {"energy_wh", b.energy_wh}, {"transaction_count", b.transaction_count}};
}

void to_json(Json& j, const EnergyReport& r) {
    j = Json{{"granularity", r.granularity}, {"buckets", r.buckets}, {"total_energy_wh", r.total_energy_wh}};
}

void to_json(Json& j, const PeakHourEntry& h) {
    j = Json{{"hour", h.hour}, {"transaction_count", h.transaction_count}, {"energy_wh", h.energy_wh}};
}

void to_json(Json& j, const PeakHoursReport& r) { j = Json{{"hours", r.hours}, {"busiest_hour", r.busiest_hour}}; }

}  // namespace velkora::app::analytics

namespace velkora::http::analytics {

PeriodParams PeriodParams::read_query(QueryReader& reader) {
    PeriodParams p;
    reader.read("period", p.period);
    return p;
}

PeakHoursParams PeakHoursParams::read_query(QueryReader& reader) {
    PeakHoursParams p;
    reader.read("days", p.days);
    return p;
}

}  // namespace velkora::http::analytics
