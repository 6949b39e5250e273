/*
 * Checks how charging profiles are saved, listed and deactivated by comparing returned values,
 * listed rows and raw SQL. Tests put rows in with save(), switch some off by profile id or by
 * criteria, and read what is left through active_ids(). Row ids count up from 1 in the order of
 * the saves, so adding or moving a save changes the ids that later lines expect. Deactivating
 * keeps the row, which can still be listed on request.
 */
#include "repo_fixture.hpp"

#include "domain/storage/charging_profiles.hpp"
#include "shared/logging/log.hpp"

namespace velkora::infra::db::testing {
namespace {

using domain::ChargingProfile;
namespace profiles = domain::storage::charging_profiles;

class ChargingProfileRepositoryTest : public RepoTest {
protected:
    void SetUp() override {
        insert_charge_point("CP1");
        insert_charge_point("CP2");
    }
    // A failed save is reported as a non-fatal failure and the unsaved input is returned, so the
    // caller still gets a profile to work with.
    ChargingProfile save(std::int32_t profile_id, const std::string& purpose = "TxDefaultProfile",
                         std::int32_t evse = 1, std::int32_t stack = 0, const std::string& cp = "CP1") {
        ChargingProfile p{.charge_point_id = cp,
                          .evse_id = evse,
                          .profile_id = profile_id,
                          .stack_level = stack,
                          .purpose = purpose,
                          .kind = "Absolute",
                          .schedule_json = R"({"chargingRateUnit":"W"})"};
        auto saved = run<profiles::Save>(p);
        EXPECT_TRUE(saved);
        return saved.value_or(p);
    }
    // Collects row ids, not profile ids, in query order. Without its second argument
    // FindForStation lists active rows only.
    std::vector<std::int32_t> active_ids(const std::string& cp = "CP1") {
        std::vector<std::int32_t> out;
        const auto rows = run<profiles::FindForStation>(cp);
        for (const auto& p : rows.value()) out.push_back(p.id);
        return out;
    }
};

TEST_F(ChargingProfileRepositoryTest, SaveStoresAnActiveRowAndReturnsItWithItsId) {
    // is_active is false and both times lie an hour before at(), so the checks below can tell that
    // Save sets these itself instead of storing the input.
    ChargingProfile p{.charge_point_id = "CP1",
                      .evse_id = 0,
                      .profile_id = 5,
                      .stack_level = 2,
                      .purpose = "TxProfile",
                      .kind = "Recurring",
                      .recurrency_kind = "Daily",
                      .valid_from = at(),
                      .valid_to = at(24h),
                      .schedule_json = "{}",
                      .is_active = false,
                      .created_at = at(-1h),
                      .updated_at = at(-1h)};
    log::Capture capture;
    auto saved = run<profiles::Save>(p);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->id, 1);
    EXPECT_TRUE(saved->is_active);
    EXPECT_EQ(saved->created_at, saved->updated_at);
    EXPECT_GT(saved->created_at, at());
    // Starting from the input means that the fields not overwritten here must come back unchanged,
    // from Save and from a separate read.
    ChargingProfile expected = p;
    expected.id = 1;
    expected.is_active = true;
    expected.created_at = expected.updated_at = saved->created_at;
    EXPECT_EQ(*saved, expected);
    EXPECT_EQ(run<profiles::FindForStation>("CP1", true).value().at(0), expected);
    EXPECT_TRUE(capture.contains(log::Level::debug,
                                 "Saving charging profile: cp=CP1, profile_id=5, evse=0, purpose=TxProfile"));
}

TEST_F(ChargingProfileRepositoryTest, DeactivateByProfileIdTouchesActiveRowsOnly) {
    save(5);
    save(5);
    save(6);
    // Rows 1 and 2 are both active under profile id 5, as a second save does not replace the
    // first. The repeat below counts 0 because inactive rows no longer match.
    EXPECT_EQ(run<profiles::DeactivateByProfileId>("CP1", 5), 2u);
    EXPECT_EQ(active_ids(), (std::vector<std::int32_t>{3}));
    EXPECT_EQ(run<profiles::DeactivateByProfileId>("CP1", 5), 0u);
}

TEST_F(ChargingProfileRepositoryTest, DeactivateByCriteriaMatchesEveryGivenCriterion) {
    save(1, "TxProfile", 1, 0);
    save(2, "TxProfile", 2, 3);
    save(3, "TxDefaultProfile", 1, 0);
    save(4, "TxProfile", 1, 0, "CP2");
    log::Capture capture;
    // A nullopt criterion sets no limit. Rows 1 and 2 match, row 3 has another purpose and row 4
    // another station.
    EXPECT_EQ(run<profiles::DeactivateByCriteria>("CP1", std::nullopt, "TxProfile", std::nullopt), 2u);
    EXPECT_TRUE(capture.contains(log::Level::debug,
                                 "Deactivating profiles by criteria: cp=CP1, evse=None, purpose=Some(\"TxProfile\"), "
                                 "stack=None"));
    EXPECT_EQ(active_ids(), (std::vector<std::int32_t>{3}));
    EXPECT_EQ(active_ids("CP2"), (std::vector<std::int32_t>{4}));

    save(5, "TxDefaultProfile", 2, 1);
    // Row 5 alone has EVSE 2 with stack 1. The call after it gives no criteria and takes the one
    // row still active, row 3.
    EXPECT_EQ(run<profiles::DeactivateByCriteria>("CP1", 2, std::nullopt, 1), 1u);
    EXPECT_EQ(run<profiles::DeactivateByCriteria>("CP1", std::nullopt, std::nullopt, std::nullopt), 1u);
    EXPECT_TRUE(active_ids().empty());
}

TEST_F(ChargingProfileRepositoryTest, ClearingEveryProfileKeepsTheFirstClearTime) {
    save(1);
    save(2);
    EXPECT_EQ(run<profiles::DeactivateByProfileId>("CP1", 1), 1u);
    const std::string cleared = scalar("SELECT updated_at FROM charging_profiles WHERE profile_id = 1");
    // Counts 1, for profile 2: the row of profile 1 is already inactive, so its updated_at must
    // still tell when it was first cleared.
    EXPECT_EQ(run<profiles::DeactivateByCriteria>("CP1"), 1u);
    EXPECT_EQ(scalar("SELECT updated_at FROM charging_profiles WHERE profile_id = 1"), cleared);
}

TEST_F(ChargingProfileRepositoryTest, ListsAreNewestFirstAndPerStation) {
    save(1);
    save(2);
    save(3, "TxDefaultProfile", 1, 0, "CP2");
    ASSERT_EQ(run<profiles::DeactivateByProfileId>("CP1", 2), 1u);
    std::vector<std::int32_t> all;
    // Passing true adds inactive rows, so the deactivated profile 2 is listed, ahead of the older
    // profile 1.
    const auto rows = run<profiles::FindForStation>("CP1", true);
    for (const auto& p : rows.value()) all.push_back(p.profile_id);
    EXPECT_EQ(all, (std::vector<std::int32_t>{2, 1}));
    EXPECT_EQ(active_ids(), (std::vector<std::int32_t>{1}));
    // An unknown station gives an empty list, not an error.
    EXPECT_TRUE(run<profiles::FindForStation>("CP9", true)->empty());
}

}  // namespace
}  // namespace velkora::infra::db::testing
