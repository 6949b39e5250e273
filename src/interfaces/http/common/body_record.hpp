#pragma once
// Fields of a request-body record, given either as a JSON object (members by name, other
// members ignored) or as a JSON array of exactly its fields in declaration order. Errors carry
// the reader's standard messages with the field's path.
//
//   auto fields = BodyRecord::open(value, "LoginRequest", {"username", "password"});
//   auto name = fields->required("username", [](const Value& v) { return kStrictReader.string(v); });
#include "shared/json/read.hpp"

#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace velkora::http {

class BodyRecord {
public:
    static std::expected<BodyRecord, shared::json::Error> open(const shared::json::Value& value,
                                                               std::string_view record_name,
                                                               std::initializer_list<std::string_view> fields);

    // Field `name` read with `read` (Value -> expected<T, Error>); absence is "missing field".
    template <class Read>
    auto required(std::string_view name, Read&& read) const
        -> std::expected<typename std::invoke_result_t<Read, const shared::json::Value&>::value_type,
                         shared::json::Error> {
        const auto& slot = find(name);
        if (slot.value == nullptr) return std::unexpected(shared::json::missing_field(name, position_));
        auto outcome = std::invoke(read, *slot.value);
        if (!outcome) return std::unexpected(std::move(in_slot(outcome.error(), slot)));
        return std::move(*outcome);
    }

    // Field `name` read with `read`; absent and null both give nullopt.
    template <class Read>
    auto optional(std::string_view name, Read&& read) const
        -> std::expected<std::optional<typename std::invoke_result_t<Read, const shared::json::Value&>::value_type>,
                         shared::json::Error> {
        const auto& slot = find(name);
        if (slot.value == nullptr || slot.value->is_null()) return std::nullopt;
        auto outcome = std::invoke(read, *slot.value);
        if (!outcome) return std::unexpected(std::move(in_slot(outcome.error(), slot)));
        return std::optional(std::move(*outcome));
    }

private:
    struct Slot {
        std::string_view name;
        std::size_t index = 0;
        const shared::json::Value* value = nullptr;
    };

    const Slot& find(std::string_view name) const;
    shared::json::Error& in_slot(shared::json::Error& error, const Slot& slot) const;

    std::vector<Slot> slots_;
    bool from_array_ = false;
    shared::json::Position position_;
};

// The common field readers.
inline auto read_string = [](const shared::json::Value& v) { return shared::json::kStrictReader.string(v); };
inline auto read_strings = [](const shared::json::Value& v) { return shared::json::kStrictReader.strings(v); };
inline auto read_bool = [](const shared::json::Value& v) { return shared::json::kStrictReader.boolean(v); };
inline auto read_i64 = [](const shared::json::Value& v) {
    return shared::json::kStrictReader.integer<std::int64_t>(v);
};

}  // namespace velkora::http
