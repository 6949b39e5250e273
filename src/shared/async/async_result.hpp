#pragma once
// Coroutines on the runtime that give a value or a DomainError.
#include "shared/errors/result.hpp"

#include <boost/asio/awaitable.hpp>

namespace velkora::shared {

template <class T>
using AsyncResult = boost::asio::awaitable<Result<T>>;

}  // namespace velkora::shared
