// The response envelope and the paginated list, which embed their payload's schema whole.
#include "interfaces/http/openapi/catalog.hpp"

namespace velkora::http::openapi {

// Only "success" is listed as required. "data" and "error" may be absent, and "error" may also be
// null.
Schema api_response_schema(Schema data) {
    return object("Standard API response wrapper", {
        required("success", boolean_schema()),
        defaulted("data", std::move(data)),
        defaulted("error", nullable(string_schema())),
    });
}

// The item schema becomes the element of the "items" array, and all five members are required.
Schema paginated_response_schema(Schema item) {
    return object("Paginated response wrapper", {
        required("items", array_of(std::move(item))),
        required("total", uint64_schema()),
        required("page", uint32_schema()),
        required("limit", uint32_schema()),
        required("total_pages", uint32_schema()),
    });
}

// Both are defaulted, so a client may leave them out, but neither is nullable.
Schema pagination_params_schema() {
    return object("Pagination query parameters", {
        defaulted("page", uint32_schema()),
        defaulted("limit", uint32_schema()),
    });
}

}  // namespace velkora::http::openapi
