/*
 * Converts between JSON or query text and the id-tag records by way of field tables. Each table
 * ties a wire name to a member and a documented type, and the same table drives both the
 * conversion and the documentation, so a field is added or renamed in one place. Statuses and
 * expiry dates in request bodies stay plain text here and are parsed later by the handlers,
 * whereas the status filter of the list query is parsed while the query is read.
 */
#include "interfaces/http/modules/id_tags/dto.hpp"

#include "interfaces/http/common/dto_table.hpp"
#include "interfaces/http/common/query.hpp"
#include "interfaces/http/common/query_table.hpp"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>

namespace velkora::http::id_tags {

namespace {

// The root locale keeps the result independent of the machine's language settings: "INVALID"
// becomes "invalid", where Turkish rules would produce a dotless i and the comparison in
// parse_status would fail.
std::string lower_case(std::string_view text) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

// An absent time stays absent, so IdTagDto shows it as null and not as an empty text.
std::optional<std::string> optional_time(const std::optional<shared::UtcTime>& t) {
    if (!t) return std::nullopt;
    return shared::format_rfc3339(*t);
}

}  // namespace

// Lower-cases both sides and compares whole texts. "CONCURRENTTX" becomes "concurrenttx", equals
// the lowered ConcurrentTx and yields that status; " blocked" keeps its blank and matches nothing.
std::expected<domain::IdTagStatus, std::string> parse_status(std::string_view text) {
    const auto lower = lower_case(text);
    for (const auto& [status, name] : domain::enum_names(domain::IdTagStatus{})) {
        std::string wanted(name);
        // The parameter is unsigned char because std::tolower is undefined for negative char
        // values.
        std::ranges::transform(wanted, wanted.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower == wanted) return status;
    }
    // The message quotes the caller's text as sent, not the lowered form. Its list of names is
    // written by hand, so a new status has to be added here too.
    return std::unexpected(fmt::format(
        "unknown IdTag status '{}', expected one of Accepted, Blocked, Expired, Invalid, ConcurrentTx", text));
}

namespace {

// Custom reader for the status filter. A missing parameter leaves `out` untouched, meaning no
// filter; an unknown status is recorded on the reader under the parameter's name, and `out` stays
// unset.
void read_status(QueryReader& reader, std::string_view name, std::optional<domain::IdTagStatus>& out) {
    std::optional<std::string> status;
    reader.read(name, status);
    if (!status) return;
    if (auto parsed = parse_status(*status))
        out = *parsed;
    else
        reader.reject(name, std::move(parsed.error()));
}

}  // namespace

// The answer carries the page as a 32-bit number; a larger one is refused, not wrapped.
constexpr auto describe_query(dto::Of<ListIdTagsParams>) {
    using R = ListIdTagsParams;
    // The status member is an enum but is documented as a string, which is why it needs its own
    // reading function. The two defaulted fields keep the struct's initial values when the query
    // omits them.
    return dto::query_fields(dto::query::optional("status", &R::status, dto::kString).reading(&read_status),
                             dto::query::optional("is_active", &R::is_active, dto::kBoolean),
                             dto::query::optional("user_id", &R::user_id, dto::kString),
                             dto::query::defaulted("page", &R::page, dto::kUint64),
                             dto::query::defaulted("page_size", &R::page_size, dto::kUint64));
}

ListIdTagsParams ListIdTagsParams::read_query(QueryReader& reader) { return dto::read_query_fields<ListIdTagsParams>(reader); }
std::vector<openapi::Parameter> ListIdTagsParams::parameters() { return dto::query_parameters<ListIdTagsParams>(); }

// Clamps in 64 bits before narrowing: 0 gives 1, 500 gives 100, and 4294967297 gives 100 where an
// early cast would have wrapped it to 1.
std::uint32_t ListIdTagsParams::effective_page_size() const {
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(page_size, 1, kMaxPageSize));
}

constexpr auto describe(dto::Of<CreateIdTagRequest>) {
    using R = CreateIdTagRequest;
    // Only id_tag has to be present, and an empty text still counts as present; create_id_tag
    // checks for that itself. A missing status keeps the struct's "Accepted".
    return dto::record("CreateIdTagRequest", "", dto::required("id_tag", &R::id_tag, dto::kString),
                       dto::optional("parent_id_tag", &R::parent_id_tag, dto::kString),
                       dto::defaulted("status", &R::status, dto::kString),
                       dto::optional("user_id", &R::user_id, dto::kString),
                       dto::optional("name", &R::name, dto::kString),
                       dto::optional("expiry_date", &R::expiry_date, dto::kString),
                       dto::optional("max_active_transactions", &R::max_active_transactions, dto::kInt32));
}

constexpr auto describe(dto::Of<UpdateIdTagRequest>) {
    using R = UpdateIdTagRequest;
    // No field is required, so an empty object is a valid body. An empty text is still a value,
    // distinct from an absent one, and update_id_tag relies on that for expiry_date.
    return dto::record("UpdateIdTagRequest", "", dto::optional("parent_id_tag", &R::parent_id_tag, dto::kString),
                       dto::optional("status", &R::status, dto::kString),
                       dto::optional("user_id", &R::user_id, dto::kString),
                       dto::optional("name", &R::name, dto::kString),
                       dto::optional("expiry_date", &R::expiry_date, dto::kString),
                       dto::optional("max_active_transactions", &R::max_active_transactions, dto::kInt32),
                       dto::optional("is_active", &R::is_active, dto::kBoolean));
}

// The time fields are text as stored, hence no "date-time" format.
constexpr auto describe(dto::Of<IdTagDto>) {
    using R = IdTagDto;
    // Nullable fields keep their key in the answer and carry null when the member is empty.
    return dto::record("IdTagDto", "", dto::required("id_tag", &R::id_tag, dto::kString),
                       dto::nullable("parent_id_tag", &R::parent_id_tag, dto::kString),
                       dto::required("status", &R::status, dto::kString),
                       dto::nullable("user_id", &R::user_id, dto::kString),
                       dto::nullable("name", &R::name, dto::kString),
                       dto::nullable("expiry_date", &R::expiry_date, dto::kString),
                       dto::nullable("max_active_transactions", &R::max_active_transactions, dto::kInt32),
                       dto::required("is_active", &R::is_active, dto::kBoolean),
                       dto::required("created_at", &R::created_at, dto::kString),
                       dto::required("updated_at", &R::updated_at, dto::kString),
                       dto::nullable("last_used_at", &R::last_used_at, dto::kString));
}

std::expected<CreateIdTagRequest, shared::json::Error> CreateIdTagRequest::from_json(const shared::json::Value& value) {
    return dto::read<CreateIdTagRequest>(value);
}

std::expected<UpdateIdTagRequest, shared::json::Error> UpdateIdTagRequest::from_json(const shared::json::Value& value) {
    return dto::read<UpdateIdTagRequest>(value);
}

// Takes the row by value so its strings can be moved out rather than copied. The status is written
// with the domain's own spelling, whatever case the client once sent.
IdTagDto IdTagDto::of(domain::IdTag r) {
    return IdTagDto{
        .id_tag = std::move(r.id_tag),
        .parent_id_tag = std::move(r.parent_id_tag),
        .status = std::string(domain::to_string(r.status)),
        .user_id = std::move(r.user_id),
        .name = std::move(r.name),
        .expiry_date = optional_time(r.expiry_date),
        .max_active_transactions = r.max_active_transactions,
        .is_active = r.is_active,
        .created_at = shared::format_rfc3339(r.created_at),
        .updated_at = shared::format_rfc3339(r.updated_at),
        .last_used_at = optional_time(r.last_used_at),
    };
}

void to_json(Json& j, const IdTagDto& record) { dto::write(j, record); }

// The list query is not among these because it is documented as parameters, not as a named
// component.
std::vector<openapi::Component> documented_records() {
    return {dto::component<IdTagDto>(), dto::component<CreateIdTagRequest>(), dto::component<UpdateIdTagRequest>()};
}

}  // namespace velkora::http::id_tags
