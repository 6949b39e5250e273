#include "application/charging/handlers/ocpp_v16/request_reader.hpp"

#include "shared/logging/log.hpp"
#include "shared/time/rfc3339.hpp"

#include <cstdint>
#include <limits>

namespace velkora::app::v16 {

namespace {

const log::Logger kLog("ocpp");

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// Collects the first problem; later checks are skipped once one is found.
class Checker {
public:
    Checker& date_time(std::string_view path, const std::string& text) {
        if (!problem_) {
            if (auto parsed = shared::parse_rfc3339(text); !parsed) {
                problem_ = fmt::format("{}: not an RFC 3339 date-time ({})", path, parsed.error());
            }
        }
        return *this;
    }
    Checker& date_time(std::string_view path, const std::optional<std::string>& text) {
        return text ? date_time(path, *text) : *this;
    }
    Checker& int32(std::string_view path, std::int64_t value, std::int64_t min = kInt32Min) {
        if (!problem_ && (value < min || value > kInt32Max)) {
            problem_ = fmt::format("{}: integer out of range", path);
        }
        return *this;
    }
    Checker& int32(std::string_view path, const std::optional<std::int64_t>& value) {
        return value ? int32(path, *value) : *this;
    }
    Checker& connector_id(std::int64_t value) { return int32("connectorId", value, 0); }
    Checker& meter_values(std::string_view member, const std::vector<ocpp::MeterValue>& values) {
        for (std::size_t i = 0; i < values.size() && !problem_; ++i) {
            date_time(fmt::format("{}[{}].timestamp", member, i), values[i].timestamp);
        }
        return *this;
    }

    std::optional<std::string> result() { return std::move(problem_); }

private:
    std::optional<std::string> problem_;
};

}  // namespace

std::optional<std::string> check_request(const ocpp::BootNotificationRequest&) { return std::nullopt; }
std::optional<std::string> check_request(const ocpp::HeartbeatRequest&) { return std::nullopt; }
std::optional<std::string> check_request(const ocpp::DataTransferRequest&) { return std::nullopt; }
std::optional<std::string> check_request(const ocpp::FirmwareStatusNotificationRequest&) { return std::nullopt; }
std::optional<std::string> check_request(const ocpp::DiagnosticsStatusNotificationRequest&) { return std::nullopt; }
std::optional<std::string> check_request(const ocpp::AuthorizeRequest&) { return std::nullopt; }

std::optional<std::string> check_request(const ocpp::StatusNotificationRequest& r) {
    return Checker{}.connector_id(r.connector_id).date_time("timestamp", r.timestamp).result();
}

std::optional<std::string> check_request(const ocpp::SecurityEventNotificationRequest& r) {
    return Checker{}.date_time("timestamp", r.timestamp).result();
}

std::optional<std::string> check_request(const ocpp::StartTransactionRequest& r) {
    return Checker{}
        .connector_id(r.connector_id)
        .int32("meterStart", r.meter_start)
        .int32("reservationId", r.reservation_id)
        .date_time("timestamp", r.timestamp)
        .result();
}

std::optional<std::string> check_request(const ocpp::MeterValuesRequest& r) {
    return Checker{}
        .connector_id(r.connector_id)
        .int32("transactionId", r.transaction_id)
        .meter_values("meterValue", r.meter_value)
        .result();
}

std::optional<std::string> check_request(const ocpp::StopTransactionRequest& r) {
    Checker checker;
    checker.int32("meterStop", r.meter_stop).date_time("timestamp", r.timestamp).int32("transactionId", r.transaction_id);
    if (r.transaction_data) checker.meter_values("transactionData", *r.transaction_data);
    return checker.result();
}

V16CallError formation_violation(const OcppHandlerV16& handler, std::string_view log_message, std::string error) {
    kLog.with(log::Level::error, log_message, {{"charge_point_id", handler.charge_point_id()}, {"error", error}});
    return V16CallError{"FormationViolation", std::move(error)};
}

}  // namespace velkora::app::v16
