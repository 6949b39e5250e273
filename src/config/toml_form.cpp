// The configuration file's TOML document: our own writer (the layout is fixed) and a reader over
// toml++ that keeps the file's positions in its failure texts.
#include "config/app_config.hpp"
#include "config/detail/schema.hpp"
#include "shared/json/read.hpp"
#include "shared/json/write.hpp"
#include "shared/text/utf8.hpp"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <algorithm>
#include <concepts>
#include <limits>

namespace velkora::config {

namespace json = shared::json;
using detail::Section;

// Handed out separately, as to_toml does not include it. The Russian line says that changes take
// effect after the server restarts. Each line of text must start with # so that the reader takes
// it as a comment.
std::string_view file_header() {
    return "# Velkora CSMS — Configuration\n"
           "# Изменения вступят в силу после перезапуска сервера.\n"
           "\n";
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

std::string join_key(std::string_view parent, std::string_view name) {
    // The root's name is empty, so its sections get "server" and not ".server"; one level down the
    // result is "server.api_port".
    return parent.empty() ? std::string(name) : fmt::format("{}.{}", parent, name);
}

// A TOML basic string: the JSON escapes, plus DEL.
std::string toml_quoted(std::string_view s) {
    std::string out;
    // TOML forbids a raw U+007F in a basic string while JSON allows it, so the shared JSON routine
    // is asked to escape it as well.
    json::append_quoted(out, s, /*escape_delete=*/true);
    return out;
}

// Builds one document in out_ and then gives it away, so each document needs a new writer.
class TomlWriter {
public:
    Outcome<std::string> document(const AppConfig& config) {
        if (auto r = table("", config); !r) return std::unexpected(std::move(r.error()));
        return std::move(out_);
    }

private:
    // Walks the fields twice, plain values first and sections second. In TOML a key belongs to the
    // last header above it, so a value written after [database.sqlite] would end up in that table
    // and not in [database].
    template <Section R>
    Outcome<void> table(const std::string& name, const R& record) {
        // Collected apart from out_ so that the header is written only when there are keys to go
        // under it. The root has none, which avoids an invalid empty header.
        std::string body;
        Outcome<void> result;
        detail::for_each_field<R>([&](const auto& field) {
            using M = std::remove_cvref_t<decltype(record.*(field.member))>;
            if constexpr (!Section<M>) {
                // The walk over the fields cannot be stopped, so after a failure the remaining
                // ones are passed over and the first failure is kept.
                if (!result) return;
                auto text = value(record.*(field.member), join_key(name, field.name));
                if (!text) {
                    result = std::unexpected(std::move(text.error()));
                    return;
                }
                body += fmt::format("{} = {}\n", field.name, *text);
            }
        });
        if (!result) return result;
        if (!body.empty()) {
            // Puts a blank line between tables but none before the first.
            if (!out_.empty()) out_ += '\n';
            out_ += fmt::format("[{}]\n", name);
            out_ += body;
        }
        detail::for_each_field<R>([&](const auto& field) {
            using M = std::remove_cvref_t<decltype(record.*(field.member))>;
            if constexpr (Section<M>) {
                // Descends only while nothing has failed; otherwise a later section's success
                // would overwrite the failure.
                if (result) result = table(join_key(name, field.name), record.*(field.member));
            }
        });
        return result;
    }

    static Outcome<std::string> value(const std::string& s, const std::string& key) {
        // A TOML document must be UTF-8 throughout, so a single bad string would make the whole
        // file unreadable at the next start.
        if (!shared::text::is_valid_utf8(s)) {
            return std::unexpected(fmt::format("Serialization error: `{}` is not valid UTF-8", key));
        }
        return toml_quoted(s);
    }

    template <std::integral T>
    static Outcome<std::string> value(T v, const std::string& key) {
        if constexpr (std::same_as<T, bool>) {
            return std::string(v ? "true" : "false");
        } else {
            // Only 64-bit unsigned types can exceed the limit, so the test is compiled for them
            // alone. 9223372036854775807 is written and 9223372036854775808 is refused.
            if constexpr (std::is_unsigned_v<T> && sizeof(T) == 8) {
                // A TOML integer is signed 64-bit.
                if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                    return std::unexpected(fmt::format(
                        "Serialization error: `{}` = {} is out of the range of a TOML integer", key, v));
                }
            }
            return fmt::to_string(v);
        }
    }

    static Outcome<std::string> value(DbType t, const std::string&) { return toml_quoted(to_string(t)); }

    static Outcome<std::string> value(const std::vector<std::string>& list, const std::string& key) {
        std::vector<std::string> items;
        for (std::size_t i = 0; i < list.size(); ++i) {
            // The index goes into the key, so a bad second origin is reported as
            // cors.allowed_origins[1].
            auto item = value(list[i], fmt::format("{}[{}]", key, i));
            if (!item) return item;
            items.push_back(std::move(*item));
        }
        // No items give [] and a single one stays on its line, as in ["*"]. From two on, each item
        // has a line of its own with a comma after the last too, which TOML permits in arrays.
        if (items.size() < 2) return items.empty() ? "[]" : fmt::format("[{}]", items.front());
        std::string out = "[\n";
        for (const auto& item : items) out += fmt::format("    {},\n", item);
        return out + "]";
    }

    std::string out_;
};

}  // namespace

Outcome<std::string> to_toml(const AppConfig& config) { return TomlWriter{}.document(config); }

// ---------------------------------------------------------------------------------------------
// Reading

namespace {

// Position and dotted key are kept apart from the message until from_toml joins them into one
// line.
struct ReadError {
    std::string message;
    toml::source_position at;
    std::string key;
};

using Read = std::expected<void, ReadError>;

std::string describe(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string: return json::describe_string(node.as_string()->get());
        case toml::node_type::integer: return json::describe_integer(fmt::to_string(node.as_integer()->get()));
        case toml::node_type::floating_point: return json::describe_float(node.as_floating_point()->get());
        case toml::node_type::boolean: return json::describe_bool(node.as_boolean()->get());
        case toml::node_type::date:
        case toml::node_type::time:
        case toml::node_type::date_time: return "datetime";
        case toml::node_type::array: return "sequence";
        case toml::node_type::table: return "map";
        case toml::node_type::none: break;
    }
    return "value";
}

// Returns std::unexpected and not a Read, so the result converts directly in the callers' return
// statements. The position is where the value begins, not its key.
std::unexpected<ReadError> fail(std::string message, const toml::node& node, const std::string& key) {
    return std::unexpected(ReadError{std::move(message), node.source().begin, key});
}

std::unexpected<ReadError> wrong_type(const toml::node& node, std::string_view expected, const std::string& key) {
    return fail(fmt::format("invalid type: {}, expected {}", describe(node), expected), node, key);
}

template <Section R>
Read read_into(R& record, const toml::node& node, const std::string& key);

Read read_into(std::string& out, const toml::node& node, const std::string& key) {
    const auto* s = node.as_string();
    if (s == nullptr) return wrong_type(node, "a string", key);
    out = s->get();
    return {};
}

Read read_into(bool& out, const toml::node& node, const std::string& key) {
    const auto* b = node.as_boolean();
    if (b == nullptr) return wrong_type(node, "a boolean", key);
    out = b->get();
    return {};
}

// TOML integers arrive as signed 64-bit whatever the member's type is, so the range has to be
// checked before the cast.
template <json::Integer T>
Read read_into(T& out, const toml::node& node, const std::string& key) {
    const auto* i = node.as_integer();
    if (i == nullptr) return wrong_type(node, json::integer_type_name<T>(), key);
    const std::int64_t v = i->get();
    // For unsigned types the sign is tested first, since -1 cast to unsigned would become
    // 18446744073709551615 and could pass. For a 16-bit unsigned member 65535 fits and 65536 is
    // refused.
    const bool fits = std::is_signed_v<T>
                          ? v >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
                                v <= static_cast<std::int64_t>(std::numeric_limits<T>::max())
                          : v >= 0 && static_cast<std::uint64_t>(v) <= std::numeric_limits<T>::max();
    if (!fits) {
        return fail(fmt::format("invalid value: {}, expected {}", json::describe_integer(fmt::to_string(v)),
                                json::integer_type_name<T>()),
                    node, key);
    }
    out = static_cast<T>(v);
    return {};
}

Read read_into(std::vector<std::string>& out, const toml::node& node, const std::string& key) {
    const auto* array = node.as_array();
    if (array == nullptr) return wrong_type(node, "a sequence", key);
    std::vector<std::string> items;
    for (std::size_t i = 0; i < array->size(); ++i) {
        const auto* s = (*array)[i].as_string();
        // Reported at the element's own position and index, not at the start of the list. The
        // items gathered so far are dropped and out keeps its old value.
        if (s == nullptr) return wrong_type((*array)[i], "a string", fmt::format("{}[{}]", key, i));
        items.push_back(s->get());
    }
    out = std::move(items);
    return {};
}


// "sqlite" / "postgres"; also the one-key table form (driver = { postgres = {} }).
Read read_into(DbType& out, const toml::node& node, const std::string& key) {
    if (const auto* s = node.as_string()) {
        auto driver = detail::driver_named(s->get());
        // The position argument is left empty because only the message is used; fail takes the
        // place from the node.
        if (!driver) return fail(json::unknown_variant(s->get(), detail::kDriverNames, {}).message, node, key);
        out = *driver;
        return {};
    }
    if (const auto* t = node.as_table()) {
        if (t->size() != 1) return fail("invalid value: map, expected map with a single key", node, key);
        const auto entry = t->begin();
        const toml::key& name = entry->first;
        const toml::node& value = entry->second;
        auto driver = detail::driver_named(name.str());
        if (!driver) return fail(json::unknown_variant(name.str(), detail::kDriverNames, {}).message, node, key);
        // TOML has no null, so an empty table or an empty array stands for "no value" here, where
        // the JSON form wants null.
        const bool unit = (value.is_table() && value.as_table()->empty()) ||
                          (value.is_array() && value.as_array()->empty());
        if (!unit) return wrong_type(value, "unit variant", key);
        out = *driver;
        return {};
    }
    return wrong_type(node, detail::kDriverExpecting, key);
}

template <Section R>
Read read_into(R& record, const toml::node& node, const std::string& key) {
    const auto* table = node.as_table();
    if (table == nullptr) return wrong_type(node, detail::Schema<R>::expecting, key);

    // toml++ keeps keys sorted; the first failure must be the first in the file.
    std::vector<std::pair<const toml::key*, const toml::node*>> entries;
    // Stores the addresses of the table's own keys and nodes, so the table must stay alive and
    // unchanged while the entries are in use.
    for (const auto& [k, v] : *table) entries.emplace_back(&k, &v);
    std::ranges::stable_sort(entries, [](const auto& a, const auto& b) {
        const auto pa = a.first->source().begin;
        const auto pb = b.first->source().begin;
        return std::pair(pa.line, pa.column) < std::pair(pb.line, pb.column);
    });

    // Filled from the initialisers and moved into record at the end, so keys absent from the file
    // get their defaults and a failure leaves the caller's record alone.
    R out{};
    for (const auto& [k, v] : entries) {
        // Remains a success for a key the schema does not have, so unknown keys in the file are
        // ignored.
        Read result;
        detail::with_field(out, k->str(), [&](auto& member, const auto& field) {
            result = read_into(member, *v, join_key(key, field.name));
        });
        if (!result) return result;
    }
    record = std::move(out);
    return {};
}

}  // namespace

// Covers syntax and types only. The schema's rules are not applied, so driver = "postgres" is read
// without a failure here.
Outcome<AppConfig> from_toml(std::string_view text) {
    toml::table root;
    try {
        // toml++ reports bad syntax by throwing; the exception is turned into an Outcome so
        // callers have one way of handling failures.
        root = toml::parse(text);
    } catch (const toml::parse_error& e) {
        return std::unexpected(fmt::format("TOML parse error at line {}, column {}: {}", e.source().begin.line,
                                           e.source().begin.column, e.description()));
    }
    AppConfig config;
    if (auto r = read_into(config, root, ""); !r) {
        const auto& e = r.error();
        return std::unexpected(
            fmt::format("TOML parse error at line {}, column {}, key `{}`: {}", e.at.line, e.at.column, e.key, e.message));
    }
    return config;
}

}  // namespace velkora::config
