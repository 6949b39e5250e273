/*
 * Splits a query string once into decoded key/value pairs, then converts single members on
 * request. Conversions return nothing on failure: they leave the output untouched and record the
 * reason in error_, so a record is meaningful only after error() has been checked. The paging
 * records at the end show the pattern, reading their members in a fixed order that decides which
 * failure is reported.
 */
#include "interfaces/http/common/query.hpp"

#include <charconv>
#include <limits>

namespace velkora::http {

QueryReader::QueryReader(std::string_view raw) {
    while (!raw.empty()) {
        auto amp = raw.find('&');
        auto pair = raw.substr(0, amp);
        // Without the npos case, amp + 1 would wrap to 0 and the last pair would be read forever.
        raw = amp == std::string_view::npos ? std::string_view{} : raw.substr(amp + 1);
        if (pair.empty()) continue;
        auto eq = pair.find('=');
        // Decoding comes after splitting, so an encoded %26 or %3D stays part of its value. Only
        // the first '=' separates: "a=b=c" gives "b=c", and a bare "a" gives an empty value.
        pairs_.emplace_back(percent_decode(pair.substr(0, eq), true),
                            eq == std::string_view::npos ? std::string{} : percent_decode(pair.substr(eq + 1), true));
    }
}

void QueryReader::fail(std::string_view member, std::string reason) {
    if (error_) return;  // the first failure is the one reported
    error_ = member.empty() ? std::move(reason) : std::string(member) + ": " + reason;
}

// Nothing is returned for an absent key and for a repeated one; only the latter sets error_. The
// view points into pairs_, which does not change after construction.
std::optional<std::string_view> QueryReader::value_of(std::string_view name) {
    std::optional<std::string_view> found;
    for (auto& [k, v] : pairs_) {
        if (k != name) continue;
        if (found) {
            fail({}, "duplicate field `" + std::string(name) + "`");
            return std::nullopt;
        }
        found = v;
    }
    return found;
}

std::optional<std::string> QueryReader::integer_error(std::string_view text, bool is_signed) {
    if (text.empty()) return "cannot parse integer from empty string";
    std::string_view digits = text;
    // For an unsigned type '-' is left in place, so the digit loop refuses it. Range is not judged
    // here.
    if (digits.front() == '+' || (is_signed && digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty()) return "invalid digit found in string";
    for (char c : digits)
        if (c < '0' || c > '9') return "invalid digit found in string";
    return std::nullopt;
}

void QueryReader::read(std::string_view name, std::optional<std::string>& out) {
    if (auto v = value_of(name)) out = std::string(*v);
}

void QueryReader::read(std::string_view name, std::optional<bool>& out) {
    auto v = value_of(name);
    if (!v) return;
    if (*v == "true") out = true;
    else if (*v == "false") out = false;
    else fail(name, "provided string was not `true` or `false`");
}

template <typename I>
void QueryReader::read_integer(std::string_view name, std::optional<I>& out) {
    auto v = value_of(name);
    if (!v) return;
    if (auto e = integer_error(*v, std::is_signed_v<I>)) return fail(name, *e);
    // front() is valid because integer_error has refused empty text; the '+' goes because
    // from_chars does not take one.
    std::string_view text = v->front() == '+' ? v->substr(1) : *v;
    I value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range)
        return fail(name, text.front() == '-' ? "number too small to fit in target type"
                                              : "number too large to fit in target type");
    if (ec != std::errc{} || ptr != text.data() + text.size()) return fail(name, "invalid digit found in string");
    out = value;
}

void QueryReader::read(std::string_view name, std::optional<std::int64_t>& out) { read_integer(name, out); }
void QueryReader::read(std::string_view name, std::optional<std::uint64_t>& out) { read_integer(name, out); }

Response query_rejection(std::string_view reason) {
    return Response::text(400, "Failed to deserialize query string: " + std::string(reason));
}

PaginationParams PaginationParams::read_query(QueryReader& reader) {
    PaginationParams p;
    // The 32-bit check happens in the narrowing read: 4294967296 fits 64 bits but is refused
    // there, and the fallback 1 is returned with error_ set.
    p.page = reader.read_or<std::uint32_t>("page", 1);
    p.limit = reader.read_or<std::uint32_t>("limit", 50);
    return p;
}

OptionalPage OptionalPage::read_query(QueryReader& reader) {
    OptionalPage p;
    // Absent members stay empty so that asked() can tell a request for a page from one for the
    // whole list.
    reader.read("page", p.page);
    reader.read("limit", p.limit);
    return p;
}

}  // namespace velkora::http
