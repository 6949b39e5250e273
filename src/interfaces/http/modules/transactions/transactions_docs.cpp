// Documentation of the transaction endpoints, their bodies and their query parameters.
// The records' schemas come from their field tables in dto.cpp.
#include "interfaces/http/modules/transactions/dto.hpp"
#include "interfaces/http/openapi/catalog.hpp"

namespace velkora::http::openapi {

namespace {

// The names repeat those of the TransactionFilter query table in dto.cpp, and no code links the
// two, so a filter added or renamed there has to be changed here as well. Each one is nullable
// because the filter members are optional.
std::vector<Parameter> transaction_filter_params() {
    return {
        query_param("charge_point_id", {}, nullable(string_schema())),
        query_param("status", {}, nullable(string_schema())),
        query_param("from_date", {}, nullable(date_time_schema())),
        query_param("to_date", {}, nullable(date_time_schema())),
        query_param("external_order_id", {}, nullable(string_schema())),
    };
}

// Used alone for the list of all transactions and appended to the filters for a station's list, so
// both document the same paging.
std::vector<Parameter> pagination_params() {
    return {query_param("page", {}, uint32_schema()), query_param("limit", {}, uint32_schema())};
}

// The three station operations share this; its name must equal the placeholder in their paths.
Parameter charge_point_id() { return path_param("charge_point_id", "Charge point ID"); }

constexpr std::string_view kTag = "Transactions";

}  // namespace

// The parameters of a station's list come from three sources, so they are gathered first: one from
// the path, five filters and two for paging, eight in all.
ModuleDocs transactions_docs() {
    std::vector<Parameter> for_charge_point{charge_point_id()};
    // The temporary vector lives until the loop ends, so its elements can be moved out instead of
    // copied.
    for (auto& p : transaction_filter_params()) for_charge_point.push_back(std::move(p));
    for (auto& p : pagination_params()) for_charge_point.push_back(std::move(p));

    ModuleDocs docs;
    // The gathered list is moved into its single operation, so another operation that needs the
    // same parameters must have its own copy made beforehand. Paths and operation IDs are plain
    // text, and nothing here checks them against the route table.
    docs.operations = {
        {.method = Method::Get, .path = "/api/v1/transactions", .tag = kTag, .operation_id = "list_all_transactions",
         .parameters = pagination_params(),
         .responses = {{"200", "All transactions", paginated("TransactionDto")}}},
        {.method = Method::Get, .path = "/api/v1/charge-points/{charge_point_id}/transactions", .tag = kTag,
         .operation_id = "list_transactions_for_charge_point", .parameters = std::move(for_charge_point),
         .responses = {{"200", "Transaction list", paginated("TransactionDto")}}},
        {.method = Method::Get, .path = "/api/v1/transactions/{id}", .tag = kTag, .operation_id = "get_transaction",
         .parameters = {path_param("id", "Transaction ID", int32_schema())},
         .responses = {{"200", "Transaction details", envelope("TransactionDto")}, {"404", "Not found", {}}}},
        {.method = Method::Get, .path = "/api/v1/charge-points/{charge_point_id}/transactions/active", .tag = kTag,
         .operation_id = "get_active_transactions", .parameters = {charge_point_id()},
         .responses = {{"200", "Active transactions", envelope_of_list("TransactionDto")}}},
        {.method = Method::Get, .path = "/api/v1/charge-points/{charge_point_id}/transactions/stats", .tag = kTag,
         .operation_id = "get_transaction_stats", .parameters = {charge_point_id()},
         .responses = {{"200", "Transaction stats", envelope("TransactionStats")}}},
        {.method = Method::Post, .path = "/api/v1/transactions/{transaction_id}/force-stop", .tag = kTag,
         .operation_id = "force_stop_transaction",
         .parameters = {path_param("transaction_id", "Transaction ID", int32_schema())},
         .responses = {{"200", "Force-stopped", envelope("TransactionDto")},
                       {"404", "Not found", {}},
                       {"409", "Already stopped", {}}}},
    };
    // The operations name their records as strings; this adds the descriptions of TransactionDto
    // and TransactionStats that those names refer to.
    docs.components = transactions::documented_records();
    return docs;
}

}  // namespace velkora::http::openapi
