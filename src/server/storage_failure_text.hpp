#pragma once
// The database layer's own text of a storage failure ("Query Error: ..."), as the start's and the
// authentication's log lines have always shown it: the message without the prefix every storage
// DomainError starts with.
#include "shared/errors/domain_error.hpp"

#include <string_view>

namespace velkora::server {

inline std::string_view storage_failure_text(const shared::DomainError& error) {
    std::string_view text = error.message();
    constexpr auto prefix = shared::DomainError::kDatabaseErrorPrefix;
    if (error.is_storage_error() && text.starts_with(prefix)) text.remove_prefix(prefix.size());
    return text;
}

}  // namespace velkora::server
