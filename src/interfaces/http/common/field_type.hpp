#pragma once
// The documented kind of a record field's value, shared by the body tables (dto_table.hpp) and the
// query tables (query_table.hpp). Holds only the document model, no JSON library.
#include "interfaces/http/openapi/model.hpp"

#include <string_view>
#include <type_traits>

namespace velkora::http::dto {

// The tag a record's table is found by (argument lookup on `describe` / `describe_query`).
template <class T>
using Of = std::type_identity<T>;

// The documented kind of a field's value: a plain schema, a component reference, or an array of
// either.
struct Type {
    openapi::Schema (*plain)() = nullptr;
    std::string_view component{};
    bool array = false;

    openapi::Schema schema() const {
        openapi::Schema s = component.empty() ? plain() : openapi::ref(component);
        return array ? openapi::array_of(std::move(s)) : s;
    }
};
constexpr Type ref(std::string_view component) { return {nullptr, component, false}; }
constexpr Type array_of(Type item) {
    item.array = true;
    return item;
}
inline constexpr Type kString{&openapi::string_schema};
inline constexpr Type kBoolean{&openapi::boolean_schema};
inline constexpr Type kInt32{&openapi::int32_schema};
inline constexpr Type kInt64{&openapi::int64_schema};
inline constexpr Type kUint32{&openapi::uint32_schema};
inline constexpr Type kUint64{&openapi::uint64_schema};
inline constexpr Type kCount{&openapi::count_schema};
inline constexpr Type kDouble{&openapi::double_schema};
inline constexpr Type kDateTime{&openapi::date_time_schema};
inline constexpr Type kAny{&openapi::any_schema};

}  // namespace velkora::http::dto
