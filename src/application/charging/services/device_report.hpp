#pragma once
// In-memory OCPP 2.0.1 device-model reports, assembled from their NotifyReport parts. Nothing is
// persisted; a server start begins empty. Reports are capped per station: when a station opens
// more than `max_reports_per_station`, its oldest reports (never the latest) are dropped.
#include "application/charging/station_key.hpp"
#include "shared/concurrent/sharded_map.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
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
    std::optional<std::string> component_instance;
    std::optional<std::int32_t> evse_id;
    std::optional<std::int32_t> connector_id;
    std::string variable;
    std::optional<std::string> variable_instance;
    std::vector<VariableAttributeEntry> attributes;
    std::optional<std::string> data_type;
    std::optional<std::string> unit;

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

    explicit DeviceReportStore(std::size_t max_reports_per_station = kDefaultMaxReportsPerStation);

    // Opens (or reopens, discarding collected parts) a report and makes it the station's latest.
    void init_report(const std::string& charge_point_id, std::int32_t request_id);
    // Adds one part; a part without an open report starts one. Becomes the latest only for a
    // station that has none yet.
    void append_report(const std::string& charge_point_id, std::int32_t request_id,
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

private:
    using ReportKey = StationKey<std::int32_t>;

    // Per station: its latest request id and its reports in the order they were opened.
    struct StationReports {
        std::optional<std::int32_t> latest;
        std::deque<std::int32_t> opened;
        std::optional<std::int32_t> last_issued;
    };

    // Records a newly created report and gives the request ids evicted by the cap.
    std::vector<std::int32_t> track_new_report(const std::string& charge_point_id, std::int32_t request_id,
                                               bool make_latest);
    void drop_evicted(const std::string& charge_point_id, const std::vector<std::int32_t>& request_ids);

    std::size_t max_reports_per_station_;
    shared::ShardedMap<ReportKey, DeviceReport, 32, StationKeyHash> reports_;
    shared::ShardedMap<std::string, StationReports> stations_;
};

}  // namespace velkora::app
