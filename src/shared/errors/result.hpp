#pragma once
#include "shared/errors/domain_error.hpp"

#include <expected>

namespace velkora::shared {

template <class T>
using Result = std::expected<T, DomainError>;

// Shorthand for returning an error from a function that yields Result<T>.
inline std::unexpected<DomainError> fail(DomainError error) { return std::unexpected(std::move(error)); }

}  // namespace velkora::shared
