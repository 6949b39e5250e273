#include "application/charging/services/device_report.hpp"
#include "shared/logging/log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkora::app {
namespace {

// `count` variables whose texts are long enough to live on the heap.
std::vector<ReportVariable> part(int count, const std::string& tag = "V") {
    std::vector<ReportVariable> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        out.push_back(ReportVariable{
            .component = "ChargingStationComponent",
            .evse_id = 1,
            .variable = tag + "-AvailabilityStateVariable-" + std::to_string(i),
            .attributes = {VariableAttributeEntry{"Actual", "Available-and-ready-to-charge", "ReadOnly"}},
            .data_type = "OptionList"});
    }
    return out;
}

std::uint64_t bytes_of(const std::vector<ReportVariable>& variables) {
    std::uint64_t bytes = 0;
    for (const auto& v : variables) bytes += DeviceReportStore::footprint(v);
    return bytes;
}

TEST(DeviceReportBytes, AVariableCountsItsRecordAndItsHeapTexts) {
    const ReportVariable small{.component = "EVSE", .variable = "Power"};
    EXPECT_EQ(DeviceReportStore::footprint(small), sizeof(ReportVariable));
    const auto large = part(1).front();
    // Three texts past the in-place buffer and one attribute record with one of its own.
    EXPECT_GT(DeviceReportStore::footprint(large),
              sizeof(ReportVariable) + sizeof(VariableAttributeEntry) + large.component.size() +
                  large.variable.size() + large.attributes[0].value->size());
}

TEST(DeviceReportBytes, AStationHoldsWhatItsPartsTakeAndASupersededReportGivesItBack) {
    DeviceReportStore store;
    store.open_report("CP", 5);
    const auto empty = store.station_bytes("CP");
    EXPECT_GT(empty, 0u);
    auto first = part(100, "a");
    const auto expected = bytes_of(first);
    ASSERT_TRUE(store.append_report("CP", 5, std::move(first), true));
    const auto one_part = store.station_bytes("CP");
    EXPECT_GE(one_part - empty, expected);
    EXPECT_LT(one_part - empty, expected + 256);  // the part's own bookkeeping is small
    ASSERT_TRUE(store.append_report("CP", 5, part(100, "b"), false));
    EXPECT_GT(store.station_bytes("CP"), one_part);
    EXPECT_EQ(store.station_bytes("OTHER"), 0u);

    // Opening the same request again discards its parts and their bytes.
    store.init_report("CP", 5);
    EXPECT_EQ(store.station_bytes("CP"), empty);
    EXPECT_EQ(store.totals("CP", 5)->variables, 0u);

    // Reports past the count cap give back their bytes too.
    DeviceReportStore capped(DeviceReportStore::Limits{.max_reports_per_station = 2});
    capped.open_report("CP", 1);
    ASSERT_TRUE(capped.append_report("CP", 1, part(50), false));
    ASSERT_TRUE(capped.append_report("CP", 2, part(50), false));
    const auto two = capped.station_bytes("CP");
    ASSERT_TRUE(capped.append_report("CP", 3, {}, false));  // drops 2, the oldest that is not the latest
    EXPECT_FALSE(capped.get_report("CP", 2));
    EXPECT_LT(capped.station_bytes("CP"), two);
    EXPECT_TRUE(capped.get_report("CP", 1));
}

TEST(DeviceReportBytes, APartPastTheBoundIsNotStoredAndSaysSo) {
    const auto one = bytes_of(part(100));
    // Room for about two parts of 100 variables.
    DeviceReportStore store(DeviceReportStore::Limits{.max_bytes_per_station = one * 2 + one / 2});
    store.open_report("CP-9", 42);
    ASSERT_TRUE(store.append_report("CP-9", 42, part(100, "a"), true));
    ASSERT_TRUE(store.append_report("CP-9", 42, part(100, "b"), true));
    const auto held = store.station_bytes("CP-9");

    log::Capture capture;
    EXPECT_FALSE(store.append_report("CP-9", 42, part(100, "c"), false));
    EXPECT_EQ(store.station_bytes("CP-9"), held);
    auto report = store.get_report("CP-9", 42);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->parts_received, 2);
    EXPECT_EQ(report->variables.size(), 200u);
    EXPECT_EQ(report->variables.back().variable, "b-AvailabilityStateVariable-99");
    EXPECT_TRUE(report->in_progress);  // its last part was not stored
    int warnings = 0;
    for (const auto& r : capture.records()) {
        if (r.level != log::Level::warn) continue;
        ++warnings;
        EXPECT_EQ(r.message, "[CP-9] NotifyReport part of request 42 not stored: the station's reports would hold "
                             "more than " + std::to_string(one * 2 + one / 2) + " bytes");
        EXPECT_NE(r.line().find("charge_point_id=CP-9"), std::string::npos) << r.line();
        EXPECT_NE(r.line().find("request_id=42"), std::string::npos) << r.line();
        EXPECT_NE(r.line().find("variables=100"), std::string::npos) << r.line();
    }
    EXPECT_EQ(warnings, 1);

    // A smaller part that fits is stored, and other stations have their own bound.
    EXPECT_TRUE(store.append_report("CP-9", 42, part(10, "d"), false));
    EXPECT_FALSE(store.get_report("CP-9", 42)->in_progress);
    EXPECT_TRUE(store.append_report("CP-8", 42, part(200), false));
}

TEST(DeviceReportBytes, OlderReportsMakeRoomButNeverTheLatest) {
    const auto one = bytes_of(part(100));
    const auto bound = one * 2 + one / 2;
    DeviceReportStore store(DeviceReportStore::Limits{.max_bytes_per_station = bound});
    store.open_report("CP", 1);
    ASSERT_TRUE(store.append_report("CP", 1, part(100), false));
    ASSERT_TRUE(store.append_report("CP", 2, part(100), false));  // unrequested: 1 stays the latest
    // A third report takes the room of 2, the oldest that is not the latest.
    ASSERT_TRUE(store.append_report("CP", 3, part(100), false));
    EXPECT_TRUE(store.get_report("CP", 1));
    EXPECT_FALSE(store.get_report("CP", 2));
    EXPECT_EQ(store.get_latest_report("CP")->request_id, 1);
    EXPECT_LE(store.station_bytes("CP"), bound);
    // A part that could not fit beside the latest even alone drops nothing.
    EXPECT_FALSE(store.append_report("CP", 6, part(200), false));
    EXPECT_TRUE(store.get_report("CP", 3));

    // A new request of the operator: 1 is no longer the latest and goes first, then 3.
    store.open_report("CP", 4);
    ASSERT_TRUE(store.append_report("CP", 4, part(100), true));
    EXPECT_FALSE(store.get_report("CP", 1));
    EXPECT_TRUE(store.get_report("CP", 3));
    ASSERT_TRUE(store.append_report("CP", 4, part(100), true));
    EXPECT_FALSE(store.get_report("CP", 3));
    // A third part no longer fits beside the first two, nor can an unrequested report push it out.
    EXPECT_FALSE(store.append_report("CP", 4, part(100), false));
    EXPECT_FALSE(store.append_report("CP", 5, part(100), false));
    EXPECT_FALSE(store.get_report("CP", 5));
    EXPECT_EQ(store.get_latest_report("CP")->request_id, 4);
    EXPECT_EQ(store.totals("CP", 4)->variables, 200u);
    EXPECT_LE(store.station_bytes("CP"), bound);
}

}  // namespace
}  // namespace velkora::app
