/*
 * Turns stored transactions and station totals into their JSON form, and request queries into
 * storage queries. Each record has one constexpr field table, used for writing its JSON and for
 * documenting it; the filter's table likewise serves reading and its parameter list. A list
 * request goes through with_page to storage, and its rows come back through page_response, which
 * converts them with from_domain and works out the page count.
 */
#include "interfaces/http/modules/transactions/dto.hpp"

#include "interfaces/http/common/dto_table.hpp"
#include "interfaces/http/common/query.hpp"
#include "interfaces/http/common/query_table.hpp"

#include <cmath>
#include <limits>

namespace velkora::http::transactions {

namespace {

// An absent parameter leaves out untouched, so that bound stays empty. Text that does not parse is
// reported to the reader under the parameter's name, and out again keeps its old value.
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

// Given to writing() on every date-time field of the transaction record, so that they all go out
// in the same form.
Json time_z(const shared::UtcTime& t) { return shared::format_rfc3339_z(t); }

}  // namespace

// The dto::Of<TransactionDto> argument selects this overload among the describe functions. A
// member added to the struct does not reach the JSON or the documentation until it also has a row
// here.
constexpr auto describe(dto::Of<TransactionDto>) {
    using R = TransactionDto;
    return dto::record("TransactionDto", "Transaction (charging session) DTO", dto::required("id", &R::id, dto::kInt32),
                       dto::required("charge_point_id", &R::charge_point_id, dto::kString),
                       dto::required("connector_id", &R::connector_id, dto::kUint32),
                       dto::required("id_tag", &R::id_tag, dto::kString),
                       dto::required("meter_start", &R::meter_start, dto::kInt64),
                       dto::optional("meter_stop", &R::meter_stop, dto::kInt64),
                       dto::optional("energy_consumed_wh", &R::energy_consumed_wh, dto::kInt64),
                       dto::required("status", &R::status, dto::kString),
                       dto::required("started_at", &R::started_at, dto::kDateTime).writing(&time_z),
                       dto::optional("stopped_at", &R::stopped_at, dto::kDateTime).writing(&time_z),
                       dto::optional("stop_reason", &R::stop_reason, dto::kString),
                       dto::optional("last_meter_value", &R::last_meter_value, dto::kInt64),
                       dto::optional("current_power_w", &R::current_power_w, dto::kDouble),
                       dto::optional("current_soc", &R::current_soc, dto::kInt32),
                       dto::optional("last_meter_update", &R::last_meter_update, dto::kDateTime).writing(&time_z),
                       dto::optional("limit_type", &R::limit_type, dto::kString),
                       dto::optional("limit_value", &R::limit_value, dto::kDouble),
                       dto::optional("external_order_id", &R::external_order_id, dto::kString));
}

// All four members are required, so a zero count is written out rather than dropped.
constexpr auto describe(dto::Of<TransactionStats>) {
    using R = TransactionStats;
    return dto::record("TransactionStats", "Transaction statistics", dto::required("total", &R::total, dto::kUint32),
                       dto::required("active", &R::active, dto::kUint32),
                       dto::required("completed", &R::completed, dto::kUint32),
                       dto::required("total_energy_kwh", &R::total_energy_kwh, dto::kDouble));
}

std::vector<openapi::Component> documented_records() {
    return {dto::component<TransactionDto>(), dto::component<TransactionStats>()};
}

TransactionDto TransactionDto::from_domain(const domain::Transaction& t) {
    TransactionDto dto;
    dto.id = t.id;
    dto.charge_point_id = t.charge_point_id;
    // The API type is unsigned, so a negative connector number would come out wrapped rather than
    // be refused.
    dto.connector_id = static_cast<std::uint32_t>(t.connector_id);
    dto.id_tag = t.id_tag;
    dto.meter_start = t.meter_start;
    dto.meter_stop = t.meter_stop;
    // Worked out by the domain object during the conversion, so the DTO keeps no energy rule of
    // its own.
    dto.energy_consumed_wh = t.consumed_wh();
    dto.status = std::string(domain::to_string(t.status));
    dto.started_at = t.started_at;
    dto.stopped_at = t.stopped_at;
    dto.stop_reason = t.stop_reason;
    dto.last_meter_value = t.last_meter_value;
    dto.current_power_w = t.current_power_w;
    dto.current_soc = t.current_soc;
    dto.last_meter_update = t.last_meter_update;
    // Only a present limit may be dereferenced for its word; otherwise the DTO member stays empty.
    if (t.limit_type) dto.limit_type = std::string(domain::to_string(*t.limit_type));
    dto.limit_value = t.limit_value;
    dto.external_order_id = t.external_order_id;
    return dto;
}

void to_json(Json& j, const TransactionDto& t) { dto::write(j, t); }

// Both dates go through read_time; the text fields use the table's own reading. The names here are
// the public ones, and query() maps from_date and to_date to started_from and started_to.
constexpr auto describe_query(dto::Of<TransactionFilter>) {
    using R = TransactionFilter;
    return dto::query_fields(
        dto::query::optional("charge_point_id", &R::charge_point_id, dto::kString),
        dto::query::optional("status", &R::status, dto::kString),
        dto::query::optional("from_date", &R::from_date, dto::kDateTime).reading(&read_time),
        dto::query::optional("to_date", &R::to_date, dto::kDateTime).reading(&read_time),
        dto::query::optional("external_order_id", &R::external_order_id, dto::kString));
}

TransactionFilter TransactionFilter::read_query(QueryReader& reader) { return dto::read_query_fields<TransactionFilter>(reader); }
std::vector<openapi::Parameter> TransactionFilter::parameters() { return dto::query_parameters<TransactionFilter>(); }

// The station comes from the argument, and the filter's own charge_point_id is not read. The
// filter is copied from, not moved, so it stays usable afterwards.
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
    // Scaling by 100 before rounding keeps two decimals: 12.3456 becomes 1234.56, then 1235, then
    // 12.35.
    stats.total_energy_kwh = std::round(totals.energy_kwh * 100.0) / 100.0;
    return stats;
}

void to_json(Json& j, const TransactionStats& s) { dto::write(j, s); }

std::uint32_t total_pages(std::uint64_t total, std::uint32_t limit) {
    constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
    // Tested before the limit, so no rows with a zero limit gives 0 pages and not the maximum. The
    // limit test must in turn come before the division.
    if (total == 0) return 0;
    if (limit == 0) return kMax;
    // A remainder adds one page: 41 rows at 20 a page give 2 + 1 = 3, while 40 give 2. Rounding up
    // this way cannot overflow, as adding limit - 1 to a huge total could.
    const std::uint64_t pages = total / limit + (total % limit != 0 ? 1 : 0);
    return pages > kMax ? kMax : static_cast<std::uint32_t>(pages);
}

domain::TransactionQuery with_page(domain::TransactionQuery query, std::uint32_t page, std::uint32_t limit) {
    // Leaves the query's own offset and limit in place, and keeps page - 1 below from wrapping
    // round to 4294967295.
    if (page == 0) return query;
    // Pages count from 1, so page 3 with a limit of 20 skips 40 rows. The widening comes before
    // the multiplication, which would otherwise be done in 32 bits.
    query.offset = std::uint64_t{page - 1} * limit;  // < 2^64: no wrap
    query.limit = limit;
    return query;
}

Response page_response(domain::TransactionPage rows, std::uint32_t page, std::uint32_t limit) {
    const auto total = rows.total;
    return paged_list_response(std::move(rows.items), &TransactionDto::from_domain, total, page, limit,
                               total_pages(total, limit));
}

}  // namespace velkora::http::transactions
