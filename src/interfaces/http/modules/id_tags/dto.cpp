#include "interfaces/http/modules/id_tags/dto.hpp"

#include "interfaces/http/common/body_record.hpp"
#include "interfaces/http/common/query.hpp"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>

namespace velkora::http::id_tags {

namespace {

std::string lower_case(std::string_view text) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

Json optional_text(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

Json optional_time(const std::optional<shared::UtcTime>& t) {
    return t ? Json(shared::format_rfc3339(*t)) : Json(nullptr);
}

}  // namespace

std::expected<domain::IdTagStatus, std::string> parse_status(std::string_view text) {
    const auto lower = lower_case(text);
    for (const auto& [status, name] : domain::enum_names(domain::IdTagStatus{})) {
        std::string wanted(name);
        std::ranges::transform(wanted, wanted.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower == wanted) return status;
    }
    return std::unexpected(fmt::format(
        "unknown IdTag status '{}', expected one of Accepted, Blocked, Expired, Invalid, ConcurrentTx", text));
}

ListIdTagsParams ListIdTagsParams::read_query(QueryReader& reader) {
    ListIdTagsParams p;
    std::optional<std::string> status;
    reader.read("status", status);
    if (status) {
        if (auto parsed = parse_status(*status))
            p.status = *parsed;
        else
            reader.reject("status", std::move(parsed.error()));
    }
    reader.read("is_active", p.is_active);
    reader.read("user_id", p.user_id);
    // The answer carries the page as a 32-bit number; a larger one is refused, not wrapped.
    p.page = reader.read_or<std::uint32_t>("page", 1);
    p.page_size = reader.read_or<std::uint64_t>("page_size", kDefaultPageSize);
    return p;
}

std::uint32_t ListIdTagsParams::effective_page_size() const {
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(page_size, 1, kMaxPageSize));
}

std::expected<CreateIdTagRequest, shared::json::Error> CreateIdTagRequest::from_json(const shared::json::Value& value) {
    auto fields = BodyRecord::open(value, "CreateIdTagRequest",
                                   {"id_tag", "parent_id_tag", "status", "user_id", "name", "expiry_date",
                                    "max_active_transactions"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    CreateIdTagRequest out;
    fields->required("id_tag", read_string, out.id_tag);
    fields->optional("parent_id_tag", read_string, out.parent_id_tag);
    fields->defaulted("status", read_string, out.status);
    fields->optional("user_id", read_string, out.user_id);
    fields->optional("name", read_string, out.name);
    fields->optional("expiry_date", read_string, out.expiry_date);
    fields->optional("max_active_transactions", read_i32, out.max_active_transactions);
    return fields->finish(std::move(out));
}

std::expected<UpdateIdTagRequest, shared::json::Error> UpdateIdTagRequest::from_json(const shared::json::Value& value) {
    auto fields = BodyRecord::open(value, "UpdateIdTagRequest",
                                   {"parent_id_tag", "status", "user_id", "name", "expiry_date",
                                    "max_active_transactions", "is_active"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    UpdateIdTagRequest out;
    fields->optional("parent_id_tag", read_string, out.parent_id_tag);
    fields->optional("status", read_string, out.status);
    fields->optional("user_id", read_string, out.user_id);
    fields->optional("name", read_string, out.name);
    fields->optional("expiry_date", read_string, out.expiry_date);
    fields->optional("max_active_transactions", read_i32, out.max_active_transactions);
    fields->optional("is_active", read_bool, out.is_active);
    return fields->finish(std::move(out));
}

void to_json(Json& j, const IdTagDto& dto) {
    const auto& r = dto.row;
    j = Json::object();
    j["id_tag"] = r.id_tag;
    j["parent_id_tag"] = optional_text(r.parent_id_tag);
    j["status"] = std::string(domain::to_string(r.status));
    j["user_id"] = optional_text(r.user_id);
    j["name"] = optional_text(r.name);
    j["expiry_date"] = optional_time(r.expiry_date);
    j["max_active_transactions"] = r.max_active_transactions ? Json(*r.max_active_transactions) : Json(nullptr);
    j["is_active"] = r.is_active;
    j["created_at"] = shared::format_rfc3339(r.created_at);
    j["updated_at"] = shared::format_rfc3339(r.updated_at);
    j["last_used_at"] = optional_time(r.last_used_at);
}

}  // namespace velkora::http::id_tags
