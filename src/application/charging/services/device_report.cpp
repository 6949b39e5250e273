/*
 * Collects each station's device reports in memory and keeps them within a count bound and a byte
 * bound. Changes run inside the station's map entry: init_report, open_report and append_report
 * start reports through create, which evicts older ones through make_room and drop. A station's
 * byte total must stay the sum of its reports' bytes, and its opening order must name the same ids
 * as its report map, so a change to one side needs the other. Evicted reports are moved into a
 * vector that the caller declared outside the lock. Reads copy part pointers under the lock and
 * the variables afterwards.
 */
#include "application/charging/services/device_report.hpp"

#include "shared/logging/log.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace velkora::app {

namespace {

const log::Logger kLog("device_reports");

auto now() { return std::chrono::system_clock::now(); }

// A text longer than the in-place buffer owns a heap block of its capacity and the terminator.
std::uint64_t heap(const std::string& text) {
    // An empty string's capacity is the size of the in-place buffer. Where that is 15, a text of
    // capacity 15 counts 0 and one of capacity 30 counts 31.
    static const std::size_t kInPlace = std::string().capacity();
    return text.capacity() > kInPlace ? text.capacity() + 1 : 0;
}
std::uint64_t heap(const std::optional<std::string>& text) { return text ? heap(*text) : 0; }

// A report's record, its node in the station's map and its place in the opening order.
constexpr std::uint64_t kReportOverhead = 160;
// A part's pointer, its shared block and the vector that holds its variables.
constexpr std::uint64_t kPartOverhead = 64;

}  // namespace

std::uint64_t DeviceReportStore::footprint(const ReportVariable& v) {
    // The size of the record already includes the inline part of its strings and optionals, so
    // heap() adds just their separate blocks. Attributes count by capacity, not size, because
    // reserved slots take memory too.
    std::uint64_t bytes = sizeof(ReportVariable) + heap(v.component) + heap(v.component_instance) + heap(v.variable) +
                          heap(v.variable_instance) + heap(v.data_type) + heap(v.unit) +
                          v.attributes.capacity() * sizeof(VariableAttributeEntry);
    for (const auto& a : v.attributes) bytes += heap(a.type) + heap(a.value) + heap(a.mutability);
    return bytes;
}

DeviceReportStore::DeviceReportStore(Limits limits) : limits_(limits) {
    // A count cap of 0 is raised to 1.
    limits_.max_reports_per_station = std::max<std::size_t>(1, limits_.max_reports_per_station);
}

// The iterator must point at an element of the opening order. The id is read through it, so that
// element is erased last. Moving the report out leaves the costly release of its parts to the
// owner of the vector.
void DeviceReportStore::drop(StationReports& s, std::deque<std::int32_t>::iterator it,
                             std::vector<StoredReport>& dropped) {
    if (auto found = s.reports.find(*it); found != s.reports.end()) {
        s.bytes -= found->second.bytes;
        dropped.push_back(std::move(found->second));
        s.reports.erase(found);
    }
    s.opened.erase(it);
}

// Walks from the oldest report and stops as soon as the need fits: with a bound of 1000, 900 held
// and 200 needed, dropping an oldest report of 150 leaves 750 + 200 and ends the walk. It can also
// reach the end without enough room and does not report that, so append_report tests the fit
// first.
void DeviceReportStore::make_room(StationReports& s, std::uint64_t needed, std::int32_t keep,
                                  std::vector<StoredReport>& dropped) const {
    for (auto it = s.opened.begin(); s.bytes + needed > limits_.max_bytes_per_station && it != s.opened.end();) {
        if (*it == keep || *it == s.latest) {
            ++it;
            continue;
        }
        // Erasing from a deque invalidates its iterators, so the position is kept as an index.
        // After the erase the same index names the next report: in 5, 6, 7, removing index 1
        // leaves 7 there.
        const auto at = it - s.opened.begin();
        drop(s, it, dropped);
        it = s.opened.begin() + at;
    }
}

// The id must not have a report yet, or it would enter the opening order twice and its overhead
// would be counted twice. The returned reference survives the evictions below, since erasing other
// entries of an unordered_map leaves it valid and this id is skipped.
DeviceReportStore::StoredReport& DeviceReportStore::create(StationReports& s, std::int32_t request_id,
                                                           std::vector<StoredReport>& dropped) const {
    // Room is made before the new report is added. After append_report this finds the space
    // already free, because its own need included the overhead.
    make_room(s, kReportOverhead, request_id, dropped);
    auto& report = s.reports[request_id];
    report.started_at = now();
    report.bytes = kReportOverhead;
    s.bytes += kReportOverhead;
    s.opened.push_back(request_id);
    // Beyond the count cap the oldest reports go, but never the latest nor this one.
    for (auto it = s.opened.begin(); s.opened.size() > limits_.max_reports_per_station && it != s.opened.end();) {
        if (*it == request_id || *it == s.latest) {
            ++it;
            continue;
        }
        const auto at = it - s.opened.begin();
        drop(s, it, dropped);
        it = s.opened.begin() + at;
    }
    return report;
}

void DeviceReportStore::init_report(const std::string& charge_point_id, std::int32_t request_id) {
    std::vector<StoredReport> dropped;  // freed once the lock is released
    stations_.with_entry(charge_point_id, [&](StationReports& s) {
        // Set before create runs, so the previous latest loses its protection and may be evicted.
        // With a cap of 1 and report 5 stored, opening 7 drops 5.
        s.latest = request_id;
        if (auto it = s.reports.find(request_id); it != s.reports.end()) {
            // Reopened: its parts go, its place in the opening order stays.
            s.bytes -= it->second.bytes - kReportOverhead;
            // The exchange leaves a default report behind, in progress and with no parts, so its
            // start time and byte count have to be set again. A report of 1160 bytes gives back
            // 1000 and keeps the 160 of overhead.
            dropped.push_back(std::exchange(it->second, StoredReport{}));
            it->second.started_at = now();
            it->second.bytes = kReportOverhead;
            return;
        }
        create(s, request_id, dropped);
    });
}

// The part is measured and moved into its shared block before the lock is taken. A part without
// variables costs no part bytes, yet it still counts as received and can complete the report.
bool DeviceReportStore::append_report(const std::string& charge_point_id, std::int32_t request_id,
                                      std::vector<ReportVariable> variables, bool tbc) {
    // Taken now because the vector is moved from below, and the count is still needed for the
    // totals and the warning.
    const std::size_t count = variables.size();
    std::uint64_t part_bytes = 0;
    Part part;
    if (count > 0) {
        // Unused slots are added here because footprint covers only the filled ones: three
        // variables in a capacity of four give 64, one empty slot and three footprints.
        part_bytes = kPartOverhead + (variables.capacity() - count) * sizeof(ReportVariable);
        for (const auto& v : variables) part_bytes += footprint(v);
        part = std::make_shared<const std::vector<ReportVariable>>(std::move(variables));
    }
    const auto t = now();
    std::vector<StoredReport> dropped;
    std::uint64_t held = 0;
    const bool stored = stations_.with_entry(charge_point_id, [&](StationReports& s) {
        const bool fresh = !s.reports.contains(request_id);
        const std::uint64_t needed = part_bytes + (fresh ? kReportOverhead : 0);
        // Only what may go makes room: this report and the latest stay. A part that cannot fit
        // beside them drops nothing.
        std::uint64_t kept = 0;
        if (auto it = s.reports.find(request_id); it != s.reports.end()) kept += it->second.bytes;
        // A report that is itself the latest is counted once. Otherwise both count: with a bound
        // of 1000, this report at 300 and the latest at 500, a part of 250 would need 1050 and is
        // refused.
        if (s.latest && *s.latest != request_id) {
            if (auto it = s.reports.find(*s.latest); it != s.reports.end()) kept += it->second.bytes;
        }
        // Refusing here, before make_room and create, leaves the station's reports, totals and
        // order as they were.
        if (kept + needed > limits_.max_bytes_per_station) {
            held = s.bytes;
            return false;
        }
        make_room(s, needed, request_id, dropped);
        // The earlier lookup still holds, since make_room skips this id.
        auto& r = fresh ? create(s, request_id, dropped) : s.reports.at(request_id);
        if (!s.latest) s.latest = request_id;
        r.parts_received += 1;
        if (part) {
            r.parts.push_back(std::move(part));
            r.variables += count;
            r.bytes += part_bytes;
            s.bytes += part_bytes;
        }
        // Later parts are still added to a completed report; init_report is what puts a stored one
        // back in progress.
        if (!tbc) {
            r.in_progress = false;
            r.completed_at = t;
        }
        return true;
    });
    if (!stored) {
        kLog.with(log::Level::warn,
                  fmt::format("[{}] NotifyReport part of request {} not stored: the station's reports would hold "
                              "more than {} bytes",
                              charge_point_id, request_id, limits_.max_bytes_per_station),
                  {{"charge_point_id", charge_point_id},
                   {"request_id", request_id},
                   {"variables", count},
                   {"part_bytes", part_bytes},
                   {"held_bytes", held},
                   {"max_bytes", limits_.max_bytes_per_station}});
    }
    return stored;
}

// Reading and storing the last issued id under one lock gives concurrent callers different ids.
// After 1000, a clock of 1000 yields 1001, a clock of 1001 then yields 1002, and a clock of 1005
// yields 1005. Issuing an id neither opens a report nor changes the latest.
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
    std::vector<StoredReport> dropped;
    stations_.with_entry(charge_point_id, [&](StationReports& s) {
        s.latest = request_id;
        // A report begun by early parts is left untouched, even if it is already complete.
        if (!s.reports.contains(request_id)) create(s, request_id, dropped);
    });
}

// Must run under the station's lock. The copied pointers keep the immutable parts alive, so the
// caller can read them after the lock is released even if the report is dropped meanwhile. The
// variables stay empty until with_variables fills them.
std::optional<DeviceReport> DeviceReportStore::copy_of(const std::string& charge_point_id, const StationReports& s,
                                                       std::int32_t request_id, std::vector<Part>& parts) const {
    auto it = s.reports.find(request_id);
    if (it == s.reports.end()) return std::nullopt;
    const auto& r = it->second;
    parts = r.parts;
    return DeviceReport{.charge_point_id = charge_point_id,
                        .request_id = request_id,
                        .started_at = r.started_at,
                        .completed_at = r.completed_at,
                        .in_progress = r.in_progress,
                        .parts_received = r.parts_received,
                        .variables = {}};
}

namespace {
// The variables are copied after the station's lock is released.
std::optional<DeviceReport> with_variables(std::optional<DeviceReport> report,
                                           const std::vector<std::shared_ptr<const std::vector<ReportVariable>>>& parts) {
    if (!report) return report;
    std::size_t count = 0;
    for (const auto& p : parts) count += p->size();
    // Reserving the sum of all parts first avoids regrowing the vector while they are joined in
    // arrival order.
    report->variables.reserve(count);
    for (const auto& p : parts) report->variables.insert(report->variables.end(), p->begin(), p->end());
    return report;
}
}  // namespace

std::optional<DeviceReport> DeviceReportStore::get_report(const std::string& charge_point_id,
                                                          std::int32_t request_id) const {
    std::optional<DeviceReport> out;
    std::vector<Part> parts;
    stations_.visit(charge_point_id, [&](const StationReports& s) { out = copy_of(charge_point_id, s, request_id, parts); });
    return with_variables(std::move(out), parts);
}

std::optional<DeviceReport> DeviceReportStore::get_latest_report(const std::string& charge_point_id) const {
    std::optional<DeviceReport> out;
    std::vector<Part> parts;
    stations_.visit(charge_point_id, [&](const StationReports& s) {
        // The latest id is read and its report copied in one visit, so no eviction can fall
        // between the two steps.
        if (s.latest) out = copy_of(charge_point_id, s, *s.latest, parts);
    });
    return with_variables(std::move(out), parts);
}

std::optional<DeviceReportStore::Totals> DeviceReportStore::totals(const std::string& charge_point_id,
                                                                   std::int32_t request_id) const {
    std::optional<Totals> out;
    stations_.visit(charge_point_id, [&](const StationReports& s) {
        // Uses the running counts kept by append_report, so the parts are not walked.
        if (auto it = s.reports.find(request_id); it != s.reports.end())
            out = Totals{.parts_received = it->second.parts_received, .variables = it->second.variables};
    });
    return out;
}

std::uint64_t DeviceReportStore::station_bytes(const std::string& charge_point_id) const {
    std::uint64_t bytes = 0;
    stations_.visit(charge_point_id, [&](const StationReports& s) { bytes = s.bytes; });
    return bytes;
}

}  // namespace velkora::app
