#pragma once
// A station moves only its own sessions: a message that names another station's transaction is
// handled as one naming an unknown transaction, and the log says whose it was.
#include "domain/transaction/transaction.hpp"

#include <string_view>

namespace velkora::app {

// True (and a WARN naming both stations) when `transaction` belongs to a station other than
// `charge_point_id`.
bool foreign_transaction(std::string_view charge_point_id, const domain::Transaction& transaction);

}  // namespace velkora::app
