#pragma once
// Charging sessions. The billing columns of the same rows belong to the billing operations
// (domain/storage/billing.hpp).
#include "domain/storage/id_tags.hpp"
#include "domain/storage/store.hpp"
#include "domain/transaction/history.hpp"
#include "domain/transaction/meter_reading.hpp"
#include "domain/transaction/transaction.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkora::domain {

// A station's report that a session began, as one unit of work: the tag check (with the
// registration of an unknown tag) and the stored session.
struct StartRequest {
    std::string charge_point_id{};
    std::int32_t connector_id = 0;
    std::string id_tag{};      // stored as the session's tag
    bool check_id_tag = true;  // false: the station started without a tag; nothing is checked
    std::int64_t meter_start = 0;
    bool start_reading_pending = false;     // the station sent no start reading
    std::optional<LimitType> limit_type{};  // a pending limit taken for this session
    std::optional<double> limit_value{};
    std::optional<std::string> external_order_id{};
    // The 2.0.1 station's id: an Active session of the station under it is that same session.
    std::optional<std::string> station_transaction_id{};
};

enum class StartResult {
    started,   // a new Active session was stored
    repeated,  // the station's id names a session of the station (Active or ended): nothing
               // written; or, without a station id, an Active session with the same connector, tag
               // and start reading exists: nothing written
    refused,   // the tag exists but is not valid now: nothing stored
};

struct StartOutcome {
    StartResult result = StartResult::started;
    // The tag was not valid, so its registration was tried (refused when it existed already).
    bool tag_registration_tried = false;
    Transaction transaction;  // as stored; empty when refused
};

// A session's readings with the check of the tag its station presented alongside them.
struct MeteredTagCheck {
    std::optional<Transaction> transaction;  // as RecordActiveMeterData gives it
    SessionTagCheck tag;
};

}  // namespace velkora::domain

namespace velkora::domain::storage::transactions {

// Stores a new session under an id that the database allocates (never reused, so two concurrent
// starts always get different ids) and answers it as stored, with that id. The given `id` is
// ignored. The bill starts as "Pending" with no amounts.
struct Create {
    using Result = Transaction;
    static constexpr Access access = Access::write;
    Transaction transaction;
};

struct FindById {
    using Result = std::optional<Transaction>;
    static constexpr Access access = Access::read;
    std::int32_t id = 0;
};

struct FindActiveForConnector {
    using Result = std::optional<Transaction>;
    static constexpr Access access = Access::read;
    std::string charge_point_id;
    std::uint32_t connector_id = 0;
};

// The page and the total of the query, read together; a list reads only its page.
struct FindPage {
    using Result = TransactionPage;
    static constexpr Access access = Access::read;
    TransactionQuery query;
};

// The station's Active sessions, lowest id first.
struct FindActiveForStation {
    using Result = std::vector<Transaction>;
    static constexpr Access access = Access::read;
    std::string charge_point_id;
};

struct StationTotals {
    using Result = StationTransactionTotals;
    static constexpr Access access = Access::read;
    std::string charge_point_id;
};

// The tag check (last use stamped for a valid tag; an unknown tag added as Accepted) and the
// start, one commit: a session under a new database id; a session the station's own id names
// already (a start sent again) is that one, unchanged.
struct Start {
    using Result = StartOutcome;
    static constexpr Access access = Access::write;
    StartRequest request;
};

// The reading as plan_reading has it stored on a session of `charge_point_id`, and the record as
// stored after it, in one job. NotFound Transaction/id for an unknown id and for another
// station's session.
struct RecordMeterData {
    using Result = Transaction;
    static constexpr Access access = Access::write;
    std::string charge_point_id;
    std::int32_t transaction_id = 0;
    MeterReading reading;
};

// The same for the session the station names by `station_transaction_id` (its latest under that
// id; none when that one has ended) and only when that id names none, for the connector's Active
// session that has no other station id; without a station id, for the connector's Active session
// (the one FindActiveForConnector gives). None when there is none. A station id given is stored
// on a session that has none yet.
struct RecordActiveMeterData {
    using Result = std::optional<Transaction>;
    static constexpr Access access = Access::write;
    std::string charge_point_id;
    std::uint32_t connector_id = 0;
    MeterReading reading;
    std::optional<std::string> station_transaction_id;
};

// RecordActiveMeterData and then the session check of `id_tag` (as the id-tag check of a start),
// one commit: both are stored, or (on a failure) none.
struct RecordActiveMeterDataCheckingTag {
    using Result = MeteredTagCheck;
    static constexpr Access access = Access::write;
    std::string charge_point_id;
    std::uint32_t connector_id = 0;
    MeterReading reading;
    std::optional<std::string> station_transaction_id;
    std::string id_tag;
};

}  // namespace velkora::domain::storage::transactions
