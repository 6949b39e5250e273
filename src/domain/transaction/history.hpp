#pragma once
// The questions the operator's history views ask of the stored sessions, and their answers.
#include "domain/transaction/transaction.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkora::domain {

// One page of a transaction list. Without a station: every station's sessions, highest id first;
// with one: that station's, lowest id first, narrowed by the given members.
struct TransactionQuery {
    std::optional<std::string> charge_point_id{};
    std::optional<std::string> status{};    // compared ignoring ASCII case with the status's name
    std::optional<UtcTime> started_from{};  // start time bounds, both inclusive
    std::optional<UtcTime> started_to{};
    std::optional<std::string> external_order_id{};
    std::uint64_t offset = 0;  // rows skipped
    std::uint32_t limit = 0;   // rows given at most
};

struct TransactionPage {
    std::uint64_t total = 0;  // every row the query selects, not only the page's
    std::vector<Transaction> items;
};

// A station's sessions counted: all, Active, Completed, and the energy of its Completed sessions
// with a stop reading: to two decimals, (meter_stop - meter_start) / 1000 added up in id order
// (beyond them it may be the exact sum instead).
struct StationTransactionTotals {
    std::uint64_t total = 0;
    std::uint64_t active = 0;
    std::uint64_t completed = 0;
    double energy_kwh = 0.0;
};

}  // namespace velkora::domain
