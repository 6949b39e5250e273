#pragma once
// Tables indexed by an error kind (its wording, its status): each row names its kind so that a
// static_assert can prove the table lists every kind once, in declaration order.
#include <cstddef>

namespace velkora::shared {

template <class Table>
constexpr bool lists_kinds_in_order(const Table& table) {
    for (std::size_t i = 0; i < table.size(); ++i)
        if (static_cast<std::size_t>(table[i].kind) != i) return false;
    return true;
}

}  // namespace velkora::shared
