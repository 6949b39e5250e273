/*
 * Checks that integer members of 1.6 requests fit the signed 32-bit range. Each check_request
 * overload chains its members through a temporary Checker and gives the text of the first problem,
 * or none when all fit.
 */
#include "application/charging/handlers/ocpp_v16/request_reader.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <limits>

namespace velkora::app::v16 {

namespace {

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// Collects the first problem; later checks are skipped once one is found.
class Checker {
public:
    // Callers can raise the lower bound only; the upper one is fixed, so 2147483648 for meterStart
    // gives "meterStart: integer out of range".
    Checker& int32(std::string_view path, std::int64_t value, std::int64_t min = kInt32Min) {
        if (!problem_ && (value < min || value > kInt32Max)) {
            problem_ = fmt::format("{}: integer out of range", path);
        }
        return *this;
    }
    // An absent optional member passes; a present one gets the full signed range.
    Checker& int32(std::string_view path, const std::optional<std::int64_t>& value) {
        return value ? int32(path, *value) : *this;
    }
    // 0 is a valid connector id, -1 is not.
    Checker& connector_id(std::int64_t value) { return int32("connectorId", value, 0); }

    // Moves the text out, so this must be the last call on a Checker.
    std::optional<std::string> result() { return std::move(problem_); }

private:
    std::optional<std::string> problem_;
};

}  // namespace

std::optional<std::string> check_request(const ocpp::StatusNotificationRequest& r) {
    return Checker{}.connector_id(r.connector_id).result();
}

std::optional<std::string> check_request(const ocpp::StartTransactionRequest& r) {
    return Checker{}
        .connector_id(r.connector_id)
        .int32("meterStart", r.meter_start)
        .int32("reservationId", r.reservation_id)
        .result();
}

std::optional<std::string> check_request(const ocpp::MeterValuesRequest& r) {
    return Checker{}.connector_id(r.connector_id).int32("transactionId", r.transaction_id).result();
}

// With both members out of range, only meterStop is reported.
std::optional<std::string> check_request(const ocpp::StopTransactionRequest& r) {
    return Checker{}.int32("meterStop", r.meter_stop).int32("transactionId", r.transaction_id).result();
}

}  // namespace velkora::app::v16
