/*
 * Saves, lists and deactivates charging profile rows, each through a single store operation. The
 * methods share one pattern: bring the arguments into the form the rows use where needed, run the
 * operation, and pass the result through step, which gives callers one kind of error. The three
 * methods that change rows also log a warning on failure. Ids are cut to 32 bits and purposes
 * renamed by the helpers above them.
 */
#include "application/charging/services/charging_profile_records.hpp"

#include "application/charging/commands/command_types.hpp"
#include "domain/storage/store.hpp"
#include "domain/storage/charging_profiles.hpp"
#include "shared/logging/log.hpp"
#include "shared/time/rfc3339.hpp"

#include <fmt/format.h>

namespace velkora::app {

using shared::DomainError;

namespace {

namespace profiles = domain::storage::charging_profiles;

const log::Logger kProfileLog("commands");

constexpr std::string_view kUpdateFailed = "Failed to update stored charging profiles";

// A failed store step is the server's: Internal "{step}: {the store's error}".
template <class T>
shared::Result<T> step(shared::Result<T>&& done, std::string_view what) {
    // A success passes through unchanged. On failure the original error survives only as text
    // inside the new one, so callers cannot tell a transient failure from a lasting one by its
    // kind.
    if (done) return std::move(done);
    return shared::fail(DomainError::internal(fmt::format("{}: {}", what, done.error().display())));
}

// OCPP ids are 64-bit in the message model; the stored field keeps the low 32 bits.
std::int32_t low_32_bits(std::int64_t value) {
    // Going through unsigned types makes the cut plain modulo 2^32: 4294967297 becomes 1,
    // 2147483648 becomes -2147483648, and -1 stays -1. Ids that differ only in their high bits
    // therefore end up equal.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

domain::ChargingProfile stored_profile(const std::string& cp, std::int32_t evse_id, const SentChargingProfile& sent) {
    domain::ChargingProfile p;
    p.charge_point_id = cp;
    p.evse_id = evse_id;
    p.profile_id = low_32_bits(sent.profile_id);
    p.stack_level = low_32_bits(sent.stack_level);
    p.purpose = sent.purpose;
    p.kind = sent.kind;
    p.recurrency_kind = sent.recurrency_kind;
    p.valid_from = sent.valid_from;
    p.valid_to = sent.valid_to;
    p.schedule_json = sent.schedule.dump();
    p.is_active = true;
    // One clock reading serves both fields, so a newly built row has equal creation and update
    // times.
    p.created_at = p.updated_at = shared::utc_now();
    return p;
}

// The purpose as the rows of this station's version carry it (they hold the sent profile's name).
std::string stored_purpose(std::string purpose, std::optional<domain::OcppVersion> version) {
    // An empty version compares unequal to V16, so a station of unknown version is treated like a
    // 2.0.1 one, and ChargePointMaxProfile becomes ChargingStationMaxProfile. A purpose such as
    // TxProfile comes back unchanged in either case.
    const bool v16 = version == domain::OcppVersion::V16;
    if (v16 && purpose == "ChargingStationMaxProfile") return "ChargePointMaxProfile";
    if (!v16 && purpose == "ChargePointMaxProfile") return "ChargingStationMaxProfile";
    return purpose;
}

}  // namespace

domain::AsyncResult<domain::ChargingProfile> ChargingProfileRecords::record_accepted(std::string charge_point_id,
                                                                                     std::int32_t evse_id,
                                                                                     const SentChargingProfile& sent) {
    // The row is built in full before the store is awaited, so sent is not read again after that
    // suspension.
    auto record = stored_profile(charge_point_id, evse_id, sent);
    auto saved = co_await repositories_->run<profiles::Save>(std::move(record));
    if (!saved) kProfileLog.warn("Failed to save charging profile to DB: {}", saved.error().display());
    co_return step(std::move(saved), "Failed to save charging profile");
}

domain::AsyncResult<std::vector<domain::ChargingProfile>> ChargingProfileRecords::list(std::string charge_point_id,
                                                                                       bool active_only) {
    // The store's flag has the opposite sense: active_only true asks for include_inactive false.
    const bool include_inactive = !active_only;
    shared::Result<std::vector<domain::ChargingProfile>> rows =
        co_await repositories_->run<profiles::FindForStation>(std::move(charge_point_id), include_inactive);
    // A failed read is not logged here, unlike the failed writes; the caller learns of it only
    // from the returned error.
    co_return step(std::move(rows), "Failed to load charging profiles");
}

// Takes the id in its stored 32-bit form, so a caller holding a 64-bit id has to cut it as
// low_32_bits does. The result is the store's count.
domain::AsyncResult<std::uint64_t> ChargingProfileRecords::deactivate_profile(std::string charge_point_id,
                                                                              std::int32_t profile_id) {
    auto changed =
        co_await repositories_->run<profiles::DeactivateByProfileId>(std::move(charge_point_id), profile_id);
    if (!changed) kProfileLog.warn("Failed to deactivate profile {} in DB: {}", profile_id, changed.error().display());
    co_return step(std::move(changed), kUpdateFailed);
}

domain::AsyncResult<std::uint64_t> ChargingProfileRecords::deactivate_matching(
    std::string charge_point_id, std::optional<domain::OcppVersion> version, std::optional<std::int32_t> evse_id,
    std::optional<std::string> purpose, std::optional<std::int32_t> stack_level) {
    // version serves only to translate the purpose and is not a criterion itself. Without a
    // purpose it has no effect, and criteria left empty reach the store as empty.
    if (purpose) purpose = stored_purpose(std::move(*purpose), version);
    auto changed = co_await repositories_->run<profiles::DeactivateByCriteria>(
        std::move(charge_point_id), evse_id, std::move(purpose), stack_level);
    if (!changed) kProfileLog.warn("Failed to deactivate profiles by criteria in DB: {}", changed.error().display());
    co_return step(std::move(changed), kUpdateFailed);
}

}  // namespace velkora::app
