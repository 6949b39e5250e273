/*
 * Numbers operation types for handler lookup and builds the error for unbound operations.
 */
#include "domain/storage/store.hpp"

#include <atomic>

namespace velkora::domain::storage {

std::size_t Store::next_slot() noexcept {
    static std::atomic<std::size_t> next{0};
    // Relaxed order suffices: callers need only distinct numbers, and the counter publishes no
    // other data.
    return next.fetch_add(1, std::memory_order_relaxed);
}

shared::DomainError Store::refusal(const std::string& operation) const {
    if (refuse_) return refuse_(operation);
    return shared::DomainError::internal("Storage operation not available: " + operation);
}

}  // namespace velkora::domain::storage
