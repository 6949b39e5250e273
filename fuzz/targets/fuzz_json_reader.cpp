// The strict JSON reader: both duplicate-key rules, every accessor on what it accepts.
#include "shared/json/read.hpp"
#include "shared/json/value.hpp"

#include <cstdint>
#include <string_view>

namespace json = velkora::shared::json;

namespace {

// Visits the value and its children depth first, calling the accessor that fits each kind. Values
// nested deeper than 200 levels are skipped, which bounds the recursion.
void walk(const json::Value& v, int depth) {
    if (depth > 200) return;
    switch (v.kind()) {
        case json::Kind::number: (void)v.as_number().is_integer(); break;
        case json::Kind::string: (void)v.as_string().size(); break;
        case json::Kind::array:
            for (const auto& item : v.as_array()) walk(item, depth + 1);
            break;
        case json::Kind::object:
            for (const auto* member : v.members_by_name()) walk(member->value, depth + 1);
            break;
        default: break;
    }
    // These readers run on every visited value whatever its kind, so a string is also read as a
    // number and an array as a boolean, which exercises the mismatch paths.
    const auto& r = json::kStrictReader;
    (void)r.string(v);
    (void)r.boolean(v);
    (void)r.integer<std::int64_t>(v);
    (void)r.integer<std::uint16_t>(v);
    (void)r.strings(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The same bytes go through both rules, so an input with a repeated key is tried each way.
    for (auto duplicates : {json::DuplicateKeys::reject, json::DuplicateKeys::last_wins}) {
        auto value = json::parse(text, {.duplicates = duplicates});
        if (value) {
            walk(*value, 0);
        } else {
            (void)value.error().text();
        }
    }
    return 0;
}
