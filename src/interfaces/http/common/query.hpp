#pragma once
// Query-string records. A record type T provides `static T read_query(QueryReader&)`; the
// reader converts the members it asks for and keeps the first failure, which becomes a
// plain-text 400 "Failed to deserialize query string: ...". Unknown keys are skipped.
#include "interfaces/http/common/http_message.hpp"

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::http::openapi {
struct Parameter;
}

namespace velkora::http {

class QueryReader {
public:
    explicit QueryReader(std::string_view raw_query);  // form-encoded: "&", "=", %XX, "+" as space

    void read(std::string_view name, std::optional<std::string>& out);
    void read(std::string_view name, std::optional<bool>& out);
    void read(std::string_view name, std::optional<std::int64_t>& out);
    void read(std::string_view name, std::optional<std::uint64_t>& out);
    template <std::integral I>
        requires(!std::same_as<I, bool> && !std::same_as<I, std::int64_t> && !std::same_as<I, std::uint64_t>)
    void read(std::string_view name, std::optional<I>& out);

    // The value of `name` when the query has it (after the member checks), else `fallback`.
    template <typename V>
    V read_or(std::string_view name, V fallback) {
        std::optional<V> v;
        read(name, v);
        return v ? *v : fallback;
    }
    // A member without default: its absence is the error "missing field `name`".
    template <typename V>
    V require(std::string_view name) {
        std::optional<V> v;
        read(name, v);
        if (!v) fail({}, "missing field `" + std::string(name) + "`");
        return v ? *v : V{};
    }

    const std::optional<std::string>& error() const { return error_; }
    // A member whose text did not convert by a record's own rule (a date, say): "member: reason".
    void reject(std::string_view member, std::string reason) { fail(member, std::move(reason)); }

private:
    // The single value of a member, or nothing; a repeated key is an error.
    std::optional<std::string_view> value_of(std::string_view name);
    std::optional<std::string> integer_error(std::string_view text, bool is_signed);
    template <typename I>
    void read_integer(std::string_view name, std::optional<I>& out);
    void fail(std::string_view member, std::string reason);

    std::vector<std::pair<std::string, std::string>> pairs_;
    std::optional<std::string> error_;
};

// The plain-text 400 of every query reader.
Response query_rejection(std::string_view reason);

template <typename T>
std::expected<T, Response> read_query(const Request& request) {
    QueryReader reader(request.query());
    T value = T::read_query(reader);
    if (reader.error()) return std::unexpected(query_rejection(*reader.error()));
    return value;
}

// Integer members narrower than 64 bits: read as 64-bit, then range-checked.
template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, std::int64_t> && !std::same_as<I, std::uint64_t>)
void QueryReader::read(std::string_view name, std::optional<I>& out) {
    if constexpr (std::is_signed_v<I>) {
        std::optional<std::int64_t> wide;
        read(name, wide);
        if (!wide) return;
        if (*wide > std::numeric_limits<I>::max()) return fail(name, "number too large to fit in target type");
        if (*wide < std::numeric_limits<I>::min()) return fail(name, "number too small to fit in target type");
        out = static_cast<I>(*wide);
    } else {
        std::optional<std::uint64_t> wide;
        read(name, wide);
        if (!wide) return;
        if (*wide > std::numeric_limits<I>::max()) return fail(name, "number too large to fit in target type");
        out = static_cast<I>(*wide);
    }
}

// Paging of the list endpoints: page 1 and limit 50 when absent; neither clamped nor checked.
struct PaginationParams {
    std::uint32_t page = 1;
    std::uint32_t limit = 50;

    static PaginationParams read_query(QueryReader& reader);
    static std::vector<openapi::Parameter> parameters();  // from the table that reads it
};

// An optional page of a list that is whole without it: asked for when the query names `page` or
// `limit` (then page 1 and limit 50 when absent; page 0 is the first).
struct OptionalPage {
    std::optional<std::uint32_t> page;
    std::optional<std::uint32_t> limit;

    static OptionalPage read_query(QueryReader& reader);
    static std::vector<openapi::Parameter> parameters();  // from the table that reads it
    bool asked() const { return page || limit; }
    std::uint64_t size() const { return limit.value_or(50); }
    std::uint64_t offset() const { return (std::max<std::uint64_t>(page.value_or(1), 1) - 1) * size(); }
};

}  // namespace velkora::http
