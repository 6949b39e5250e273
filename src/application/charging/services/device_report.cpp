#include "application/charging/services/device_report.hpp"

#include <algorithm>

namespace velkora::app {

namespace {
auto now() { return std::chrono::system_clock::now(); }
}  // namespace

DeviceReportStore::DeviceReportStore(std::size_t max_reports_per_station)
    : max_reports_per_station_(std::max<std::size_t>(1, max_reports_per_station)) {}

void DeviceReportStore::init_report(const std::string& charge_point_id, std::int32_t request_id) {
    DeviceReport report{.charge_point_id = charge_point_id,
                        .request_id = request_id,
                        .started_at = now(),
                        .completed_at = std::nullopt,
                        .in_progress = true,
                        .parts_received = 0,
                        .variables = {}};
    const bool reopened =
        reports_.insert_or_assign(ReportKey{charge_point_id, request_id}, std::move(report)).has_value();
    if (reopened) {
        stations_.with_entry(charge_point_id, [&](StationReports& s) { s.latest = request_id; });
        return;
    }
    drop_evicted(charge_point_id, track_new_report(charge_point_id, request_id, /*make_latest=*/true));
}

void DeviceReportStore::append_report(const std::string& charge_point_id, std::int32_t request_id,
                                      std::vector<ReportVariable> variables, bool tbc) {
    const auto t = now();
    const bool created = reports_.with_entry(ReportKey{charge_point_id, request_id}, [&](DeviceReport& r) {
        // A default-constructed entry was just inserted: this part opens the report.
        const bool fresh = r.started_at == std::chrono::system_clock::time_point{};
        if (fresh) {
            r.charge_point_id = charge_point_id;
            r.request_id = request_id;
            r.started_at = t;
        }
        r.parts_received += 1;
        r.variables.insert(r.variables.end(), std::make_move_iterator(variables.begin()),
                           std::make_move_iterator(variables.end()));
        if (!tbc) {
            r.in_progress = false;
            r.completed_at = t;
        }
        return fresh;
    });
    if (created) {
        drop_evicted(charge_point_id, track_new_report(charge_point_id, request_id, /*make_latest=*/false));
        return;
    }
    stations_.with_entry(charge_point_id, [&](StationReports& s) {
        if (!s.latest) s.latest = request_id;
    });
}

std::int32_t DeviceReportStore::next_request_id(const std::string& charge_point_id, std::int32_t clock_id) {
    return stations_.with_entry(charge_point_id, [&](StationReports& s) {
        std::int32_t id = clock_id;
        if (s.last_issued && id <= *s.last_issued) {
            // Wrapping add: at the top of the range the ids go on from the bottom.
            id = static_cast<std::int32_t>(static_cast<std::uint32_t>(*s.last_issued) + 1U);
        }
        s.last_issued = id;
        return id;
    });
}

void DeviceReportStore::open_report(const std::string& charge_point_id, std::int32_t request_id) {
    const bool created = reports_.with_entry(ReportKey{charge_point_id, request_id}, [&](DeviceReport& r) {
        const bool fresh = r.started_at == std::chrono::system_clock::time_point{};
        if (fresh) {
            r.charge_point_id = charge_point_id;
            r.request_id = request_id;
            r.started_at = now();
        }
        return fresh;
    });
    if (created) {
        drop_evicted(charge_point_id, track_new_report(charge_point_id, request_id, /*make_latest=*/true));
        return;
    }
    stations_.with_entry(charge_point_id, [&](StationReports& s) { s.latest = request_id; });
}

std::vector<std::int32_t> DeviceReportStore::track_new_report(const std::string& charge_point_id,
                                                              std::int32_t request_id, bool make_latest) {
    return stations_.with_entry(charge_point_id, [&](StationReports& s) {
        if (make_latest || !s.latest) s.latest = request_id;
        s.opened.push_back(request_id);
        // Beyond the cap the oldest reports go, but never the station's latest.
        std::vector<std::int32_t> evicted;
        for (auto it = s.opened.begin(); s.opened.size() > max_reports_per_station_ && it != s.opened.end();) {
            if (*it == s.latest) {
                ++it;
                continue;
            }
            evicted.push_back(*it);
            it = s.opened.erase(it);
        }
        return evicted;
    });
}

void DeviceReportStore::drop_evicted(const std::string& charge_point_id, const std::vector<std::int32_t>& request_ids) {
    for (auto id : request_ids) reports_.erase(ReportKey{charge_point_id, id});
}

std::optional<DeviceReport> DeviceReportStore::get_report(const std::string& charge_point_id,
                                                          std::int32_t request_id) const {
    return reports_.get(ReportKey{charge_point_id, request_id});
}

std::optional<DeviceReport> DeviceReportStore::get_latest_report(const std::string& charge_point_id) const {
    std::optional<DeviceReport> out;
    stations_.visit(charge_point_id, [&](const StationReports& s) {
        if (s.latest) out = reports_.get(ReportKey{charge_point_id, *s.latest});
    });
    return out;
}

}  // namespace velkora::app
