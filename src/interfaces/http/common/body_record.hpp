#pragma once
// Fields of a request-body record, given either as a JSON object (members by name, other
// members ignored) or as a JSON array of exactly its fields in declaration order. Errors carry
// the reader's standard messages with the field's path; the first one is kept.
//
//   auto fields = BodyRecord::open(value, "LoginRequest", {"username", "password"});
//   if (!fields) return std::unexpected(std::move(fields.error()));
//   LoginRequest out;
//   fields->required("username", read_string, out.username);
//   fields->required("password", read_string, out.password);
//   return fields->finish(std::move(out));
#include "shared/json/read.hpp"

#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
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
                                                               std::span<const std::string_view> fields);
    static std::expected<BodyRecord, shared::json::Error> open(const shared::json::Value& value,
                                                               std::string_view record_name,
                                                               std::initializer_list<std::string_view> fields) {
        return open(value, record_name, std::span<const std::string_view>(fields.begin(), fields.size()));
    }

    // Field `name` read with `read` (Value -> expected<T, Error>) into `out`; absence is
    // "missing field `name`". Does nothing once an earlier field failed.
    template <class Read, class T>
    void required(std::string_view name, Read&& read, T& out) {
        if (error_) return;
        const auto& slot = find(name);
        if (slot.value == nullptr) {
            error_ = shared::json::missing_field(name, position_);
            return;
        }
        store(slot, std::invoke(read, *slot.value), out);
    }

    // As required, but absent and null both leave `out` empty.
    template <class Read, class T>
    void optional(std::string_view name, Read&& read, std::optional<T>& out) {
        if (error_) return;
        const auto& slot = find(name);
        if (slot.value == nullptr || slot.value->is_null()) return;
        store(slot, std::invoke(read, *slot.value), out);
    }

    // A field with a default: absence leaves `out` as it is; null is read like any other value,
    // so a reader that wants no null refuses it.
    template <class Read, class T>
    void defaulted(std::string_view name, Read&& read, T& out) {
        if (error_) return;
        const auto& slot = find(name);
        if (slot.value == nullptr) return;
        store(slot, std::invoke(read, *slot.value), out);
    }

    // `value` when every field was read, else the first failure.
    template <class T>
    std::expected<T, shared::json::Error> finish(T value) {
        if (error_) return std::unexpected(std::move(*error_));
        return value;
    }

private:
    struct Slot {
        std::string_view name;
        std::size_t index = 0;
        const shared::json::Value* value = nullptr;
    };

    const Slot& find(std::string_view name) const;
    shared::json::Error& in_slot(shared::json::Error& error, const Slot& slot) const;

    template <class V, class T>
    void store(const Slot& slot, std::expected<V, shared::json::Error>&& read, T& out) {
        if (!read)
            error_ = std::move(in_slot(read.error(), slot));
        else
            out = std::move(*read);
    }

    std::vector<Slot> slots_;
    bool from_array_ = false;
    shared::json::Position position_;
    std::optional<shared::json::Error> error_;
};

// The common field readers.
inline auto read_string = [](const shared::json::Value& v) { return shared::json::kStrictReader.string(v); };
inline auto read_strings = [](const shared::json::Value& v) { return shared::json::kStrictReader.strings(v); };
inline auto read_bool = [](const shared::json::Value& v) { return shared::json::kStrictReader.boolean(v); };
inline auto read_i64 = [](const shared::json::Value& v) {
    return shared::json::kStrictReader.integer<std::int64_t>(v);
};
inline auto read_i32 = [](const shared::json::Value& v) {
    return shared::json::kStrictReader.integer<std::int32_t>(v);
};
inline auto read_u32 = [](const shared::json::Value& v) {
    return shared::json::kStrictReader.integer<std::uint32_t>(v);
};

}  // namespace velkora::http
