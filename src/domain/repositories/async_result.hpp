#pragma once
// Repository operations are coroutines that give a value or a DomainError.
#include "shared/errors/result.hpp"

#include <boost/asio/awaitable.hpp>

namespace velkora::domain {

template <class T>
using AsyncResult = boost::asio::awaitable<shared::Result<T>>;

}  // namespace velkora::domain
