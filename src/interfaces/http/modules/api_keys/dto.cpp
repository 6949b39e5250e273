#include "interfaces/http/modules/api_keys/dto.hpp"

#include "domain/api_key/api_key.hpp"
#include "interfaces/http/common/body_record.hpp"

namespace velkora::http::api_keys {

std::expected<CreateApiKeyRequest, shared::json::Error> CreateApiKeyRequest::from_json(
    const shared::json::Value& value) {
    auto fields = BodyRecord::open(value, "CreateApiKeyRequest", {"name", "scopes", "expires_in_days"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    CreateApiKeyRequest out;
    fields->required("name", read_string, out.name);
    fields->required("scopes", read_strings, out.scopes);
    fields->optional("expires_in_days", read_i64, out.expires_in_days);
    return fields->finish(std::move(out));
}

namespace {

std::optional<std::string> optional_time(const std::optional<shared::UtcTime>& t) {
    if (!t) return std::nullopt;
    return shared::format_rfc3339(*t);
}

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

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

void to_json(Json& j, const ApiKeyResponse& key) {
    j = Json::object();
    j["id"] = key.id;
    j["name"] = key.name;
    j["prefix"] = key.prefix;
    j["scopes"] = key.scopes;
    j["is_active"] = key.is_active;
    j["created_at"] = key.created_at;
    j["expires_at"] = text_or_null(key.expires_at);
    j["last_used_at"] = text_or_null(key.last_used_at);
}

void to_json(Json& j, const CreatedApiKeyResponse& created) {
    j = Json::object();
    j["key"] = created.key;
    j["api_key"] = Json(created.api_key);
}

}  // namespace velkora::http::api_keys
