#include "interfaces/http/modules/transactions/dto.hpp"

#include "interfaces/http/common/query.hpp"

#include <cmath>
#include <limits>

namespace velkora::http::transactions {

namespace {

void read_time(QueryReader& reader, std::string_view name, std::optional<shared::UtcTime>& out) {
    std::optional<std::string> text;
    reader.read(name, text);
    if (!text) return;
    auto parsed = shared::parse_rfc3339(*text);
    if (!parsed) {
        reader.reject(name, parsed.error());
        return;
    }
    out = *parsed;
}

// Wrapping 32-bit difference, as the stored integers give it.
std::int32_t difference(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

}  // namespace

TransactionDto TransactionDto::from_domain(const domain::Transaction& t) {
    TransactionDto dto;
    dto.id = t.id;
    dto.charge_point_id = t.charge_point_id;
    dto.connector_id = static_cast<std::uint32_t>(t.connector_id);
    dto.id_tag = t.id_tag;
    dto.meter_start = t.meter_start;
    dto.meter_stop = t.meter_stop;
    if (t.meter_stop)
        dto.energy_consumed_wh = difference(*t.meter_stop, t.meter_start);
    else if (t.last_meter_value)
        dto.energy_consumed_wh = difference(*t.last_meter_value, t.meter_start);
    dto.status = std::string(domain::to_string(t.status));
    dto.started_at = t.started_at;
    dto.stopped_at = t.stopped_at;
    dto.stop_reason = t.stop_reason;
    dto.last_meter_value = t.last_meter_value;
    dto.current_power_w = t.current_power_w;
    dto.current_soc = t.current_soc;
    dto.last_meter_update = t.last_meter_update;
    if (t.limit_type) dto.limit_type = std::string(domain::to_string(*t.limit_type));
    dto.limit_value = t.limit_value;
    dto.external_order_id = t.external_order_id;
    return dto;
}

void to_json(Json& j, const TransactionDto& t) {
    j = Json::object();
    j["id"] = t.id;
    j["charge_point_id"] = t.charge_point_id;
    j["connector_id"] = t.connector_id;
    j["id_tag"] = t.id_tag;
    j["meter_start"] = t.meter_start;
    if (t.meter_stop) j["meter_stop"] = *t.meter_stop;
    if (t.energy_consumed_wh) j["energy_consumed_wh"] = *t.energy_consumed_wh;
    j["status"] = t.status;
    j["started_at"] = shared::format_rfc3339_z(t.started_at);
    if (t.stopped_at) j["stopped_at"] = shared::format_rfc3339_z(*t.stopped_at);
    if (t.stop_reason) j["stop_reason"] = *t.stop_reason;
    if (t.last_meter_value) j["last_meter_value"] = *t.last_meter_value;
    if (t.current_power_w) j["current_power_w"] = *t.current_power_w;
    if (t.current_soc) j["current_soc"] = *t.current_soc;
    if (t.last_meter_update) j["last_meter_update"] = shared::format_rfc3339_z(*t.last_meter_update);
    if (t.limit_type) j["limit_type"] = *t.limit_type;
    if (t.limit_value) j["limit_value"] = *t.limit_value;
    if (t.external_order_id) j["external_order_id"] = *t.external_order_id;
}

TransactionFilter TransactionFilter::read_query(QueryReader& reader) {
    TransactionFilter f;
    reader.read("charge_point_id", f.charge_point_id);
    reader.read("status", f.status);
    read_time(reader, "from_date", f.from_date);
    read_time(reader, "to_date", f.to_date);
    reader.read("external_order_id", f.external_order_id);
    return f;
}

domain::TransactionQuery TransactionFilter::query(std::string station) const {
    return {.charge_point_id = std::move(station),
            .status = status,
            .started_from = from_date,
            .started_to = to_date,
            .external_order_id = external_order_id};
}

TransactionStats TransactionStats::of(const domain::StationTransactionTotals& totals) {
    TransactionStats stats;
    stats.total = static_cast<std::uint32_t>(totals.total);
    stats.active = static_cast<std::uint32_t>(totals.active);
    stats.completed = static_cast<std::uint32_t>(totals.completed);
    stats.total_energy_kwh = std::round(totals.energy_kwh * 100.0) / 100.0;
    return stats;
}

void to_json(Json& j, const TransactionStats& s) {
    j = Json::object();
    j["total"] = s.total;
    j["active"] = s.active;
    j["completed"] = s.completed;
    j["total_energy_kwh"] = s.total_energy_kwh;
}

std::uint32_t total_pages(std::uint64_t total, std::uint32_t limit) {
    constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
    if (total == 0) return 0;
    if (limit == 0) return kMax;
    const std::uint64_t pages = total / limit + (total % limit != 0 ? 1 : 0);
    return pages > kMax ? kMax : static_cast<std::uint32_t>(pages);
}

domain::TransactionQuery with_page(domain::TransactionQuery query, std::uint32_t page, std::uint32_t limit) {
    if (page == 0) return query;
    query.offset = std::uint64_t{page - 1} * limit;  // < 2^64: no wrap
    query.limit = limit;
    return query;
}

PaginatedResponse<TransactionDto> paginate(const domain::TransactionPage& rows, std::uint32_t page,
                                           std::uint32_t limit) {
    PaginatedResponse<TransactionDto> out;
    out.total = rows.total;
    out.page = page;
    out.limit = limit;
    out.total_pages = total_pages(out.total, limit);
    out.items.reserve(rows.items.size());
    for (const auto& row : rows.items) out.items.push_back(TransactionDto::from_domain(row));
    return out;
}

}  // namespace velkora::http::transactions
