/*
 * Defines the API-key bodies as field tables and derives the request reader, the JSON writers and
 * the documentation from them. A creation body enters through from_json. A stored key leaves
 * through ApiKeyResponse::of, which copies the fields meant for display and turns times into text,
 * and then through to_json.
 */
#include "interfaces/http/modules/api_keys/dto.hpp"

#include "domain/api_key/api_key.hpp"
#include "interfaces/http/common/dto_table.hpp"

namespace velkora::http::api_keys {

constexpr auto describe(dto::Of<CreateApiKeyRequest>) {
    using R = CreateApiKeyRequest;
    // scopes is required even though an empty list is accepted, so a caller has to state the
    // choice by sending []. expires_in_days may be left out, as the example body does.
    return dto::record("CreateApiKeyRequest", "", dto::required("name", &R::name, dto::kString),
                       dto::required("scopes", &R::scopes, dto::array_of(dto::kString),
                                     "Resource scopes such as charge_points:read or transactions:write (write implies "
                                     "read), or admin; an empty list keeps the operator role. A key made with an API "
                                     "key gets no scope beyond that key's own."),
                       dto::optional("expires_in_days", &R::expires_in_days, dto::kInt64))
        .with_example(R"({"name":"My Integration","scopes":["charge_points:read","transactions:read"]})");
}

// The time fields are RFC 3339 text made by the endpoints, hence no "date-time" format.
constexpr auto describe(dto::Of<ApiKeyResponse>) {
    using R = ApiKeyResponse;
    // The two times that may be missing are declared nullable, not optional as the heartbeat
    // fields of the analytics records are.
    return dto::record("ApiKeyResponse", "", dto::required("id", &R::id, dto::kString),
                       dto::required("name", &R::name, dto::kString), dto::required("prefix", &R::prefix, dto::kString),
                       dto::required("scopes", &R::scopes, dto::array_of(dto::kString)),
                       dto::required("is_active", &R::is_active, dto::kBoolean),
                       dto::required("created_at", &R::created_at, dto::kString),
                       dto::nullable("expires_at", &R::expires_at, dto::kString),
                       dto::nullable("last_used_at", &R::last_used_at, dto::kString));
}

// The full key sits beside the ordinary view of the key, not inside it, so ApiKeyResponse can
// serve the listing without carrying the secret.
constexpr auto describe(dto::Of<CreatedApiKeyResponse>) {
    return dto::record("CreatedApiKeyResponse", "", dto::required("key", &CreatedApiKeyResponse::key, dto::kString),
                       dto::required("api_key", &CreatedApiKeyResponse::api_key, dto::ref("ApiKeyResponse")));
}

std::expected<CreateApiKeyRequest, shared::json::Error> CreateApiKeyRequest::from_json(
    const shared::json::Value& value) {
    return dto::read<CreateApiKeyRequest>(value);
}

namespace {

// Carries absence through: an empty time stays empty instead of becoming a formatted default date.
std::optional<std::string> optional_time(const std::optional<shared::UtcTime>& t) {
    if (!t) return std::nullopt;
    return shared::format_rfc3339(*t);
}

}  // namespace

// The values are matched to members by position, so their order must follow the declaration of
// ApiKeyResponse. id, name and prefix are all strings, and the last two are both optional strings,
// so swapping them would still compile and show wrong data. A field added to the stored key stays
// hidden until it is copied here.
ApiKeyResponse ApiKeyResponse::of(const domain::ApiKey& row) {
    return ApiKeyResponse{row.id,
                          row.name,
                          row.prefix,
                          row.scopes,
                          row.is_active,
                          shared::format_rfc3339(row.created_at),
                          optional_time(row.expires_at),
                          optional_time(row.last_used_at)};
}

void to_json(Json& j, const ApiKeyResponse& key) { dto::write(j, key); }
void to_json(Json& j, const CreatedApiKeyResponse& created) { dto::write(j, created); }

// ApiKeyResponse is needed both for the listing and for the reference inside
// CreatedApiKeyResponse.
std::vector<openapi::Component> documented_records() {
    return {dto::component<CreateApiKeyRequest>(), dto::component<ApiKeyResponse>(),
            dto::component<CreatedApiKeyResponse>()};
}

}  // namespace velkora::http::api_keys
