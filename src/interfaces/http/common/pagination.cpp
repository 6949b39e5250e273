// The paging parameters of the list endpoints: their table reads and documents them (kept apart
// from the query reader, which needs no document model).
#include "interfaces/http/common/query.hpp"
#include "interfaces/http/common/query_table.hpp"

namespace velkora::http {

constexpr auto describe_query(dto::Of<PaginationParams>) {
    using R = PaginationParams;
    return dto::query_fields(dto::query::defaulted("page", &R::page, dto::kUint32),
                             dto::query::defaulted("limit", &R::limit, dto::kUint32));
}

PaginationParams PaginationParams::read_query(QueryReader& reader) { return dto::read_query_fields<PaginationParams>(reader); }
std::vector<openapi::Parameter> PaginationParams::parameters() { return dto::query_parameters<PaginationParams>(); }

constexpr auto describe_query(dto::Of<OptionalPage>) {
    using R = OptionalPage;
    return dto::query_fields(
        dto::query::defaulted("page", &R::page, dto::kUint32, "With limit or alone: only this page of the list (default 1)"),
        dto::query::defaulted("limit", &R::limit, dto::kUint32,
                              "Stations a page (default 50); without page or limit, the whole list"));
}

OptionalPage OptionalPage::read_query(QueryReader& reader) { return dto::read_query_fields<OptionalPage>(reader); }
std::vector<openapi::Parameter> OptionalPage::parameters() { return dto::query_parameters<OptionalPage>(); }

}  // namespace velkora::http
