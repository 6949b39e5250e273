// The JSON exchange form used by the desktop commands. It is read from a generic JSON value, so
// numbers carry no kind ("number", "invalid number") and failure texts carry no position.
#include "config/app_config.hpp"
#include "config/detail/schema.hpp"
#include "shared/json/read.hpp"
#include "shared/json/value.hpp"
#include "shared/json/write.hpp"

#include <fmt/format.h>

#include <concepts>

namespace velkora::config {

namespace json = shared::json;
using detail::Section;

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

void write_value(std::string& out, const std::string& s) { json::append_quoted(out, s); }
void write_value(std::string& out, DbType t) { json::append_quoted(out, to_string(t)); }

// The integral concept includes bool, so this one overload takes both and tells them apart at
// compile time.
template <std::integral T>
void write_value(std::string& out, T v) {
    if constexpr (std::same_as<T, bool>) {
        out += v ? "true" : "false";
    } else {
        fmt::format_to(std::back_inserter(out), "{}", v);
    }
}

// The comma goes before each item but the first: two items a and b give ["a","b"], and an empty
// list gives [].
void write_value(std::string& out, const std::vector<std::string>& list) {
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += ',';
        json::append_quoted(out, list[i]);
    }
    out += ']';
}

// Calls itself for nested records and the overloads above for plain values. An overload for a new
// standard-library member type must also stand above this template, because argument lookup for
// such a type does not search this namespace.
template <Section R>
void write_value(std::string& out, const R& record) {
    out += '{';
    bool first = true;
    detail::for_each_field<R>([&](const auto& field) {
        if (!first) out += ',';
        first = false;
        json::append_quoted(out, field.name);
        out += ':';
        write_value(out, record.*(field.member));
    });
    out += '}';
}

}  // namespace

// Has no failure path, unlike to_toml: an unsigned number beyond the signed 64-bit range is
// written out in full here, while the TOML writer refuses it.
std::string AppConfig::serialize() const {
    std::string out;
    write_value(out, *this);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Reading

namespace {

constexpr json::Reader kReader = json::kGenericReader;

using Read = std::expected<void, json::Error>;

template <Section R>
Read read_into(R& record, const json::Value& v);

// As in the other overloads, the target is assigned only after the value has been accepted, so a
// failure leaves it unchanged.
Read read_into(std::string& out, const json::Value& v) {
    auto s = kReader.string(v);
    if (!s) return std::unexpected(std::move(s.error()));
    out = std::move(*s);
    return {};
}

Read read_into(bool& out, const json::Value& v) {
    auto b = kReader.boolean(v);
    if (!b) return std::unexpected(std::move(b.error()));
    out = *b;
    return {};
}

// A bool member never lands here: the plain overload above is preferred to a template that matches
// equally well.
template <json::Integer T>
Read read_into(T& out, const json::Value& v) {
    auto i = kReader.integer<T>(v);
    if (!i) return std::unexpected(std::move(i.error()));
    out = *i;
    return {};
}

Read read_into(std::vector<std::string>& out, const json::Value& v) {
    auto list = kReader.strings(v);
    if (!list) return std::unexpected(std::move(list.error()));
    out = std::move(*list);
    return {};
}


// "sqlite" / "postgres"; also the one-member object form ({"postgres": null}).
Read read_into(DbType& out, const json::Value& v) {
    if (v.is_string()) {
        auto driver = detail::driver_named(v.as_string());
        if (!driver) return std::unexpected(json::unknown_variant(v.as_string(), detail::kDriverNames, v.position()));
        out = *driver;
        return {};
    }
    // The object form must have exactly one member, whose name is the driver and whose value is
    // null: {"sqlite": null} is read, {"sqlite": {}} is refused. An empty object fails the size
    // test, so front() below has a member to return.
    if (v.is_object()) {
        const auto& members = v.as_object();
        if (members.size() != 1) {
            return std::unexpected(json::Error{"invalid value: map, expected map with a single key", v.position(), {}});
        }
        const auto& member = members.front();
        auto driver = detail::driver_named(member.name);
        if (!driver) return std::unexpected(json::unknown_variant(member.name, detail::kDriverNames, member.name_position));
        if (!member.value.is_null()) return std::unexpected(kReader.invalid_type(member.value, "unit variant"));
        out = *driver;
        return {};
    }
    return std::unexpected(kReader.invalid_type(v, detail::kDriverExpecting));
}

template <Section R>
Read read_into(R& record, const json::Value& v) {
    if (auto object = kReader.object(v, detail::Schema<R>::expecting); !object) {
        return std::unexpected(std::move(object.error()));
    }
    // Starts from the record's initialisers, so an absent key gets its default and not the value
    // that record held before. The caller's record is replaced only once every member has been
    // read.
    R out{};
    // The first failing member ends the read, so the order given by members_by_name decides which
    // of several failures is reported.
    for (const json::Member* member : v.members_by_name()) {
        // Starts out as success. A key without a field never runs the callback, so it leaves this
        // untouched and is ignored.
        Read result;
        detail::with_field(out, member->name, [&](auto& field_value, const auto& field) {
            result = read_into(field_value, member->value);
            // Each level adds its own key as the failure travels outwards: for a bad
            // database.pool.max_connections the calls come as max_connections, pool, database.
            if (!result) result.error().in_field(field.name);
        });
        if (!result) return result;
    }
    record = std::move(out);
    return {};
}

// Shared by the deserialize functions below. It hands on the message alone and drops the error's
// position, which means nothing for a value that may not have come from text.
template <Section R>
Outcome<R> read_record(const json::Value& v) {
    R record{};
    if (auto r = read_into(record, v); !r) return std::unexpected(std::move(r.error().message));
    return record;
}

}  // namespace

Outcome<AppConfig> AppConfig::deserialize(const json::Value& v) { return read_record<AppConfig>(v); }

Outcome<AppConfig> AppConfig::deserialize(std::string_view text) {
    // A repeated key is not an error here; its last occurrence counts.
    auto value = json::parse(text, {.duplicates = json::DuplicateKeys::last_wins});
    // A syntax failure is reported through text(), unlike the failures of the second step, which
    // carry just the message.
    if (!value) return std::unexpected(value.error().text());
    return deserialize(*value);
}

// A section can be read alone in the same way as the whole: {"api_port": 9090} gives a
// ServerConfig with that port and defaults for the rest. None of these functions applies the
// schema's rules.
Outcome<ServerConfig> ServerConfig::deserialize(const json::Value& v) { return read_record<ServerConfig>(v); }
Outcome<DatabaseSettings> DatabaseSettings::deserialize(const json::Value& v) {
    return read_record<DatabaseSettings>(v);
}
Outcome<SqliteConfig> SqliteConfig::deserialize(const json::Value& v) { return read_record<SqliteConfig>(v); }
Outcome<PostgresConfig> PostgresConfig::deserialize(const json::Value& v) { return read_record<PostgresConfig>(v); }
Outcome<DatabasePoolConfig> DatabasePoolConfig::deserialize(const json::Value& v) {
    return read_record<DatabasePoolConfig>(v);
}
Outcome<SecurityConfig> SecurityConfig::deserialize(const json::Value& v) { return read_record<SecurityConfig>(v); }
Outcome<AdminConfig> AdminConfig::deserialize(const json::Value& v) { return read_record<AdminConfig>(v); }
Outcome<LoggingConfig> LoggingConfig::deserialize(const json::Value& v) { return read_record<LoggingConfig>(v); }
Outcome<CorsConfig> CorsConfig::deserialize(const json::Value& v) { return read_record<CorsConfig>(v); }
Outcome<RateLimitConfig> RateLimitConfig::deserialize(const json::Value& v) {
    return read_record<RateLimitConfig>(v);
}
Outcome<WsAuthConfig> WsAuthConfig::deserialize(const json::Value& v) { return read_record<WsAuthConfig>(v); }
Outcome<NetworkLimitsConfig> NetworkLimitsConfig::deserialize(const json::Value& v) {
    return read_record<NetworkLimitsConfig>(v);
}

}  // namespace velkora::config
