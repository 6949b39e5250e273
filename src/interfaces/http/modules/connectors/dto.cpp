/*
 * Describes each connector body once, as a compile-time field table, and derives the rest from it.
 * Reading a request, writing the totals and producing the API schema all go through the describe()
 * overload of the type concerned. The totals are filled from a stored connector before they are
 * written, so clients see a copy and not the domain object.
 */
#include "interfaces/http/modules/connectors/dto.hpp"

#include "interfaces/http/common/dto_table.hpp"

namespace velkora::http::connectors {

// The unnamed argument carries no data and only selects the overload for its type. The return type
// is deduced, so a table has to be defined ahead of its use.
constexpr auto describe(dto::Of<CreateConnectorRequest>) {
    return dto::record("CreateConnectorRequest", "Request to create a new connector",
                       dto::required("connector_id", &CreateConnectorRequest::connector_id, dto::kUint32));
}

constexpr auto describe(dto::Of<UpdateConnectorPricingRequest>) {
    using R = UpdateConnectorPricingRequest;
    // The table sets no upper bound on the price. That test comes later, in
    // update_connector_pricing, once the body has been read.
    return dto::record("UpdateConnectorPricingRequest", "Request to update connector pricing",
                       dto::required("price_per_kwh", &R::price_per_kwh, dto::kInt64,
                                     "Price per kWh in minor units (e.g. 150 = 1.50 UZS)"),
                       dto::required("currency", &R::currency, dto::kString, "Currency code (e.g. \"UZS\")"));
}

constexpr auto describe(dto::Of<ConnectorTotalsResponse>) {
    using R = ConnectorTotalsResponse;
    // The quoted names are the JSON keys, so renaming a C++ member does not change what clients
    // see. Only last_shift_reset is optional.
    return dto::record("ConnectorTotalsResponse", "Connector totalizer/counter response",
                       dto::required("connector_id", &R::connector_id, dto::kUint32),
                       dto::required("price_per_kwh", &R::price_per_kwh, dto::kInt64),
                       dto::required("currency", &R::currency, dto::kString),
                       dto::required("total_energy_wh", &R::total_energy_wh, dto::kInt64),
                       dto::required("total_amount", &R::total_amount, dto::kInt64),
                       dto::required("total_transaction_count", &R::total_transaction_count, dto::kInt32),
                       dto::required("shift_energy_wh", &R::shift_energy_wh, dto::kInt64),
                       dto::required("shift_amount", &R::shift_amount, dto::kInt64),
                       dto::required("shift_transaction_count", &R::shift_transaction_count, dto::kInt32),
                       dto::optional("last_shift_reset", &R::last_shift_reset, dto::kDateTime));
}

std::expected<CreateConnectorRequest, shared::json::Error> CreateConnectorRequest::from_json(
    const shared::json::Value& value) {
    // A value that does not fit the table comes back as an error value for the caller to turn into
    // a reply.
    return dto::read<CreateConnectorRequest>(value);
}

std::expected<UpdateConnectorPricingRequest, shared::json::Error> UpdateConnectorPricingRequest::from_json(
    const shared::json::Value& value) {
    return dto::read<UpdateConnectorPricingRequest>(value);
}

// The number comes from the caller and not from the connector; get_connector_totals passes the one
// in the request path. Counters are copied without conversion, and the reset time is formatted
// only when there is one.
ConnectorTotalsResponse ConnectorTotalsResponse::of(std::uint32_t connector_id, const domain::Connector& c) {
    return ConnectorTotalsResponse{
        .connector_id = connector_id,
        .price_per_kwh = c.pricing.price_per_kwh,
        .currency = c.pricing.currency,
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

void to_json(Json& j, const ConnectorTotalsResponse& t) { dto::write(j, t); }

// A body appears in the API catalog only if it is listed here, and it needs a describe() overload
// to be listed.
std::vector<openapi::Component> documented_records() {
    return {dto::component<UpdateConnectorPricingRequest>(), dto::component<ConnectorTotalsResponse>(),
            dto::component<CreateConnectorRequest>()};
}

}  // namespace velkora::http::connectors
