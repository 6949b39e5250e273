#pragma once
// Bodies of the connector endpoints and the tariff-and-counters view of one connector.
#include "domain/charge_point/charge_point.hpp"
#include "interfaces/http/common/api_response.hpp"
#include "shared/json/value.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace velkora::http::openapi {
struct Component;
}

namespace velkora::http::connectors {

struct CreateConnectorRequest {
    std::uint32_t connector_id = 0;

    static std::expected<CreateConnectorRequest, shared::json::Error> from_json(const shared::json::Value& value);
};

struct UpdateConnectorPricingRequest {
    std::int64_t price_per_kwh = 0;  // minor units of `currency`
    std::string currency;

    domain::ConnectorPricing pricing() && { return {.price_per_kwh = price_per_kwh, .currency = std::move(currency)}; }

    static std::expected<UpdateConnectorPricingRequest, shared::json::Error> from_json(
        const shared::json::Value& value);
};

// Copied from the stored connector; `last_shift_reset` is left out until the first reset.
struct ConnectorTotalsResponse {
    std::uint32_t connector_id = 0;
    std::int64_t price_per_kwh = 0;
    std::string currency;
    std::int64_t total_energy_wh = 0;
    std::int64_t total_amount = 0;
    std::int32_t total_transaction_count = 0;
    std::int64_t shift_energy_wh = 0;
    std::int64_t shift_amount = 0;
    std::int32_t shift_transaction_count = 0;
    std::optional<std::string> last_shift_reset;

    static ConnectorTotalsResponse of(std::uint32_t connector_id, const domain::Connector& connector);
};
void to_json(Json& j, const ConnectorTotalsResponse& totals);

// The records above that the API documents, each named and described by its field table.
std::vector<openapi::Component> documented_records();

}  // namespace velkora::http::connectors
