#pragma once
// A row of a version's generated action table (`kActions` in its messages.hpp): who sends the action.
#include <algorithm>
#include <span>
#include <string_view>

namespace velkora::shared::ocpp {

enum class Sender { station, central_system, both };

struct ActionInfo {
    std::string_view name;
    Sender sender;
    bool empty_answer;  // the answer needs no member
    bool records;       // the request and response records are generated
};

// The row of `name` (exact, case-sensitive) in a table sorted by name, or null.
constexpr const ActionInfo* find_action(std::span<const ActionInfo> table, std::string_view name) {
    const auto it = std::ranges::lower_bound(table, name, {}, &ActionInfo::name);
    return it != table.end() && it->name == name ? &*it : nullptr;
}

}  // namespace velkora::shared::ocpp
