#pragma once
// Id tags as the API shows them, the list query, and the create and update bodies. Status
// texts are read without regard to case; any other text is refused.
#include "domain/id_tag/id_tag.hpp"
#include "interfaces/http/common/api_response.hpp"
#include "shared/json/value.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

namespace velkora::http {
class QueryReader;
}

namespace velkora::http::openapi {
struct Component;
struct Parameter;
}

namespace velkora::http::id_tags {

// The status named by `text` after full Unicode lower-casing ("BLOCKED", "concurrenttx"), or
// the refusal text for anything else (blanks included).
std::expected<domain::IdTagStatus, std::string> parse_status(std::string_view text);

inline constexpr std::uint32_t kDefaultPageSize = 20;
inline constexpr std::uint32_t kMaxPageSize = 100;

struct ListIdTagsParams {
    std::optional<domain::IdTagStatus> status;
    std::optional<bool> is_active;
    std::optional<std::string> user_id;
    std::uint32_t page = 1;  // 0 is taken as 1
    std::uint64_t page_size = kDefaultPageSize;  // clamped to 1..100

    static ListIdTagsParams read_query(QueryReader& reader);
    static std::vector<openapi::Parameter> parameters();  // from the table that reads it
    std::uint32_t effective_page() const { return page == 0 ? 1 : page; }
    std::uint32_t effective_page_size() const;
};

struct CreateIdTagRequest {
    std::string id_tag;
    std::optional<std::string> parent_id_tag;
    std::string status = "Accepted";
    std::optional<std::string> user_id;
    std::optional<std::string> name;
    std::optional<std::string> expiry_date;  // RFC 3339
    std::optional<std::int32_t> max_active_transactions;

    static std::expected<CreateIdTagRequest, shared::json::Error> from_json(const shared::json::Value& value);
};

// Every member: absent or null leaves the column as it is.
struct UpdateIdTagRequest {
    std::optional<std::string> parent_id_tag;
    std::optional<std::string> status;
    std::optional<std::string> user_id;
    std::optional<std::string> name;
    std::optional<std::string> expiry_date;  // RFC 3339; "" clears the stored expiry
    std::optional<std::int32_t> max_active_transactions;
    std::optional<bool> is_active;

    static std::expected<UpdateIdTagRequest, shared::json::Error> from_json(const shared::json::Value& value);
};

// Every member always written, absent values as null; times with "+00:00".
struct IdTagDto {
    std::string id_tag;
    std::optional<std::string> parent_id_tag;
    std::string status;
    std::optional<std::string> user_id;
    std::optional<std::string> name;
    std::optional<std::string> expiry_date;
    std::optional<std::int32_t> max_active_transactions;
    bool is_active = true;
    std::string created_at;
    std::string updated_at;
    std::optional<std::string> last_used_at;

    static IdTagDto of(domain::IdTag row);
};
void to_json(Json& j, const IdTagDto& dto);

// The records above that the API documents, each named and described by its field table.
std::vector<openapi::Component> documented_records();

}  // namespace velkora::http::id_tags
