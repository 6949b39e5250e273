#pragma once
// Repository operations are coroutines that give a value or a DomainError. The awaitable type is
// the runtime's, so the domain names it without including Asio itself.
#include "shared/async/async_result.hpp"

namespace velkora::domain {

using shared::AsyncResult;

}  // namespace velkora::domain
