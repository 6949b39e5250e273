#pragma once
// In-memory OCPP 2.0.1 device-model reports, assembled from their NotifyReport parts. Nothing is
// persisted; a server start begins empty. What one station's reports hold is bounded twice: by
// count (`max_reports_per_station`; beyond it the oldest reports, never the latest, are dropped)
// and by bytes (`max_bytes_per_station`; the oldest reports make room for a new part, and a part
// that still does not fit is not stored).
#include "application/charging/station_key.hpp"
#include "shared/concurrent/sharded_map.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velkora::app {

struct VariableAttributeEntry {
    std::string type;  // Actual, Target, MinSet or MaxSet
    std::optional<std::string> value;
    std::optional<std::string> mutability;  // ReadOnly, WriteOnly or ReadWrite

    friend bool operator==(const VariableAttributeEntry&, const VariableAttributeEntry&) = default;
};

struct ReportVariable {
    std::string component;
    std::optional<std::string> component_instance{};
    std::optional<std::int32_t> evse_id{};
    std::optional<std::int32_t> connector_id{};
    std::string variable;
    std::optional<std::string> variable_instance{};
    std::vector<VariableAttributeEntry> attributes{};
    std::optional<std::string> data_type{};
    std::optional<std::string> unit{};

    friend bool operator==(const ReportVariable&, const ReportVariable&) = default;
};

struct DeviceReport {
    std::string charge_point_id;
    std::int32_t request_id = 0;
    std::chrono::system_clock::time_point started_at;
    std::optional<std::chrono::system_clock::time_point> completed_at;
    bool in_progress = true;
    std::int32_t parts_received = 0;
    std::vector<ReportVariable> variables;
};

class DeviceReportStore {
public:
    static constexpr std::size_t kDefaultMaxReportsPerStation = 16;
    static constexpr std::uint64_t kDefaultMaxBytesPerStation = std::uint64_t{16} * 1024 * 1024;

    struct Limits {
        std::size_t max_reports_per_station = kDefaultMaxReportsPerStation;
        std::uint64_t max_bytes_per_station = kDefaultMaxBytesPerStation;
    };

    // Counts of one report, read without copying its variables.
    struct Totals {
        std::int32_t parts_received = 0;
        std::size_t variables = 0;
    };

    DeviceReportStore() : DeviceReportStore(Limits{}) {}
    explicit DeviceReportStore(Limits limits);

    // Opens (or reopens, discarding collected parts) a report and makes it the station's latest.
    void init_report(const std::string& charge_point_id, std::int32_t request_id);
    // Adds one part; a part without an open report starts one. Becomes the latest only for a
    // station that has none yet. A part that would take the station past its byte bound is not
    // stored (a WARN says so) and false is returned.
    bool append_report(const std::string& charge_point_id, std::int32_t request_id,
                       std::vector<ReportVariable> variables, bool tbc);

    // The request id of a new report request to the station: `clock_id` (the clock's whole
    // seconds), or one above the id issued to the station last when that is not below it, so two
    // requests within one second never share a report.
    std::int32_t next_request_id(const std::string& charge_point_id, std::int32_t clock_id);
    // The station accepted the request: its report becomes the latest, empty unless the station's
    // first parts arrived before this call (they are kept).
    void open_report(const std::string& charge_point_id, std::int32_t request_id);

    std::optional<DeviceReport> get_report(const std::string& charge_point_id, std::int32_t request_id) const;
    std::optional<DeviceReport> get_latest_report(const std::string& charge_point_id) const;
    std::optional<Totals> totals(const std::string& charge_point_id, std::int32_t request_id) const;

    // Bytes the station's reports hold, as the bound counts them.
    std::uint64_t station_bytes(const std::string& charge_point_id) const;
    // What one variable takes in memory: the record and the heap blocks of its texts and attributes.
    static std::uint64_t footprint(const ReportVariable& variable);

private:
    using Part = std::shared_ptr<const std::vector<ReportVariable>>;

    struct StoredReport {
        std::chrono::system_clock::time_point started_at;
        std::optional<std::chrono::system_clock::time_point> completed_at;
        bool in_progress = true;
        std::int32_t parts_received = 0;
        std::size_t variables = 0;
        std::uint64_t bytes = 0;
        // Kept as they arrived: a read copies the pointers under the lock and the variables after it.
        std::vector<Part> parts;
    };

    // Per station: its reports, the order they were opened in, its latest request id and the bytes
    // all its reports hold.
    struct StationReports {
        std::unordered_map<std::int32_t, StoredReport> reports;
        std::deque<std::int32_t> opened;
        std::optional<std::int32_t> latest;
        std::optional<std::int32_t> last_issued;
        std::uint64_t bytes = 0;
    };

    // Starts an empty report (counted in the station's bytes) and drops the reports the count cap
    // evicts into `dropped`.
    StoredReport& create(StationReports& s, std::int32_t request_id, std::vector<StoredReport>& dropped) const;
    // Drops the oldest reports (never `keep` nor the latest) until `needed` more bytes fit.
    void make_room(StationReports& s, std::uint64_t needed, std::int32_t keep, std::vector<StoredReport>& dropped) const;
    static void drop(StationReports& s, std::deque<std::int32_t>::iterator it, std::vector<StoredReport>& dropped);
    std::optional<DeviceReport> copy_of(const std::string& charge_point_id, const StationReports& s,
                                        std::int32_t request_id, std::vector<Part>& parts) const;

    Limits limits_;
    shared::ShardedMap<std::string, StationReports> stations_;
};

}  // namespace velkora::app
