#pragma once
// Transaction reads (all, one, a station's list, its active ones, its counts) and the forced
// stop, which closes an Active transaction without asking the station and bills it.
#include "interfaces/http/router/route_decl.hpp"

#include <memory>
#include <span>

namespace velkora::app {
class TransactionAdminService;
}
namespace velkora::domain::storage {
class Store;
}

namespace velkora::http::transactions {

struct TransactionAppState {
    std::shared_ptr<app::TransactionAdminService> transactions;
    std::shared_ptr<const domain::storage::Store> storage;  // the reads
};

// "/api/v1/transactions…" and a station's "/api/v1/charge-points/{charge_point_id}/transactions…".
std::span<const RouteDecl<TransactionAppState>> transaction_routes();

}  // namespace velkora::http::transactions
