#pragma once
// What the OCPP message handlers work through, one part per concern: the pending charging limits
// (in memory only), the station records, the id-tag lookups and the transactions.
#include "application/charging/services/pending_limits.hpp"
#include "application/charging/services/station_records.hpp"
#include "application/charging/services/tag_lookup.hpp"
#include "application/charging/services/transaction_records.hpp"
#include "domain/storage/store.hpp"

#include <chrono>
#include <cstddef>
#include <memory>

namespace velkora::domain::storage {
class Store;
}

namespace velkora::app {

class ChargePointService {
public:
    struct Settings {
        // Connectors stored per station: a status for a further new connector is answered and
        // logged, not stored, so one station cannot grow its rows without bound.
        std::size_t max_connectors_per_station = 128;
        // A pending limit that no transaction start took within this time lapses, so it never
        // limits an unrelated later session on the connector.
        std::chrono::milliseconds pending_limit_lifetime = std::chrono::minutes(10);
        StationRecords::ConnectionOf connection_of{};
    };
    using ArmedLimit = PendingLimits::ArmedLimit;

    explicit ChargePointService(std::shared_ptr<domain::storage::Store> repositories);
    ChargePointService(std::shared_ptr<domain::storage::Store> repositories, Settings settings);

    PendingLimits& limits() noexcept { return limits_; }
    StationRecords& stations() noexcept { return stations_; }
    TagLookup& tags() noexcept { return tags_; }
    TransactionRecords& transactions() noexcept { return transactions_; }
    // The stored data, for the operations the handlers run as they are.
    const domain::storage::Store& storage() const noexcept { return *storage_; }

private:
    std::shared_ptr<const domain::storage::Store> storage_;
    PendingLimits limits_;
    StationRecords stations_;
    TagLookup tags_;
    TransactionRecords transactions_;  // takes from limits_
};

}  // namespace velkora::app
