#include "interfaces/http/modules/connectors/dto.hpp"

#include "interfaces/http/common/body_record.hpp"

namespace velkora::http::connectors {

std::expected<CreateConnectorRequest, shared::json::Error> CreateConnectorRequest::from_json(
    const shared::json::Value& value) {
    auto fields = BodyRecord::open(value, "CreateConnectorRequest", {"connector_id"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    CreateConnectorRequest out;
    fields->required("connector_id", read_u32, out.connector_id);
    return fields->finish(out);
}

std::expected<UpdateConnectorPricingRequest, shared::json::Error> UpdateConnectorPricingRequest::from_json(
    const shared::json::Value& value) {
    auto fields = BodyRecord::open(value, "UpdateConnectorPricingRequest", {"price_per_kwh", "currency"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    UpdateConnectorPricingRequest out;
    fields->required("price_per_kwh", read_i64, out.price_per_kwh);
    fields->required("currency", read_string, out.currency);
    return fields->finish(std::move(out));
}

ConnectorTotalsResponse ConnectorTotalsResponse::of(std::uint32_t connector_id, const domain::Connector& c) {
    return ConnectorTotalsResponse{
        .connector_id = connector_id,
        .price_per_kwh = c.price_per_kwh,
        .currency = c.currency,
        .total_energy_wh = c.total_energy_wh,
        .total_amount = c.total_amount,
        .total_transaction_count = c.total_transaction_count,
        .shift_energy_wh = c.shift_energy_wh,
        .shift_amount = c.shift_amount,
        .shift_transaction_count = c.shift_transaction_count,
        .last_shift_reset = c.last_shift_reset ? std::optional(shared::format_rfc3339_z(*c.last_shift_reset))
                                               : std::nullopt,
    };
}

void to_json(Json& j, const ConnectorTotalsResponse& t) {
    j = Json::object();
    j["connector_id"] = t.connector_id;
    j["price_per_kwh"] = t.price_per_kwh;
    j["currency"] = t.currency;
    j["total_energy_wh"] = t.total_energy_wh;
    j["total_amount"] = t.total_amount;
    j["total_transaction_count"] = t.total_transaction_count;
    j["shift_energy_wh"] = t.shift_energy_wh;
    j["shift_amount"] = t.shift_amount;
    j["shift_transaction_count"] = t.shift_transaction_count;
    if (t.last_shift_reset) j["last_shift_reset"] = *t.last_shift_reset;
}

}  // namespace velkora::http::connectors
