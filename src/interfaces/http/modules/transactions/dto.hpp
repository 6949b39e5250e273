#pragma once
// The JSON form of a charging transaction, the per-station filter and statistics, and the
// paging rule of the two transaction lists.
#include "domain/transaction/history.hpp"
#include "domain/transaction/transaction.hpp"
#include "interfaces/http/common/api_response.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkora::http {
class QueryReader;
}

namespace velkora::http::openapi {
struct Component;
struct Parameter;
}

namespace velkora::http::transactions {

// Optional members are left out of the JSON when empty. No billing members.
struct TransactionDto {
    std::int32_t id = 0;
    std::string charge_point_id;
    std::uint32_t connector_id = 0;
    std::string id_tag;
    std::int64_t meter_start = 0;
    std::optional<std::int64_t> meter_stop;
    // meter_stop (or else the last meter value) minus a known meter_start; not the stored energy
    // column. None before the session's start reading arrived.
    std::optional<std::int64_t> energy_consumed_wh;
    std::string status;
    shared::UtcTime started_at{};
    std::optional<shared::UtcTime> stopped_at;
    std::optional<std::string> stop_reason;
    std::optional<std::int64_t> last_meter_value;
    std::optional<double> current_power_w;
    std::optional<std::int32_t> current_soc;
    std::optional<shared::UtcTime> last_meter_update;
    std::optional<std::string> limit_type;
    std::optional<double> limit_value;
    std::optional<std::string> external_order_id;

    static TransactionDto from_domain(const domain::Transaction& transaction);
};
void to_json(Json& j, const TransactionDto& dto);

// Query of the per-station list; `charge_point_id` is accepted and ignored (the path decides).
struct TransactionFilter {
    std::optional<std::string> charge_point_id;
    std::optional<std::string> status;  // compared ignoring ASCII case
    std::optional<shared::UtcTime> from_date;
    std::optional<shared::UtcTime> to_date;
    std::optional<std::string> external_order_id;

    static TransactionFilter read_query(QueryReader& reader);
    static std::vector<openapi::Parameter> parameters();  // from the table that reads it
    // The station's list narrowed by every given member; the date bounds test the start time only.
    domain::TransactionQuery query(std::string station) const;
};

struct TransactionStats {
    std::uint32_t total = 0;
    std::uint32_t active = 0;
    std::uint32_t completed = 0;
    double total_energy_kwh = 0.0;  // completed sessions, rounded to two decimals

    // The counts narrowed to 32 bits (they wrap, as counting in 32 bits did).
    static TransactionStats of(const domain::StationTransactionTotals& totals);
};
void to_json(Json& j, const TransactionStats& stats);

// ceil(total / limit), saturated to 32 bits; a zero limit gives the maximum when there are rows.
std::uint32_t total_pages(std::uint64_t total, std::uint32_t limit);

// The rows of the requested page: page 0 or a zero limit asks for none.
domain::TransactionQuery with_page(domain::TransactionQuery query, std::uint32_t page, std::uint32_t limit);

// The page read, with the totals, as a paged list of `TransactionDto`; page 0 or a page past the
// end is empty. Each row is written only as the answer is sent.
Response page_response(domain::TransactionPage rows, std::uint32_t page, std::uint32_t limit);

// The records above that the API documents, each named and described by its field table.
std::vector<openapi::Component> documented_records();

}  // namespace velkora::http::transactions
