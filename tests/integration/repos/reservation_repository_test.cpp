/*
 * Checks how reservations are stored, numbered, changed and listed, by running the storage
 * operations against a real database. Most tests build a reservation with fixed times, save it,
 * and then compare what an operation returns with the raw column text. Some rows are altered or
 * inserted by direct SQL, to show what is read from values that Save did not write.
 */
#include "repo_fixture.hpp"

#include "domain/storage/reservations.hpp"
#include "shared/logging/log.hpp"

#include <algorithm>

namespace velkora::infra::db::testing {
namespace {

using domain::Reservation;
using domain::ReservationStatus;
namespace reservation_ops = domain::storage::reservations;

class ReservationRepositoryTest : public RepoTest {
protected:
    void SetUp() override {
        insert_charge_point("CP-1");
        insert_charge_point("CP-2");
    }
    // Both times are fixed so that whole reservations can be compared for equality. The 10 ms in
    // created_at also puts a fraction into the stored text.
    Reservation reservation(std::int32_t id, std::int32_t connector = 1, const std::string& cp = "CP-1",
                            UtcTime expiry = at(1h)) {
        Reservation r = Reservation::create(id, cp, connector, "TAG", std::nullopt, expiry);
        r.created_at = at(10ms);
        return r;
    }
    void store(const Reservation& r) { ASSERT_TRUE(run<reservation_ops::Save>(r)); }
};

TEST_F(ReservationRepositoryTest, SavedReservationReadsBackUnchanged) {
    Reservation r = reservation(4);
    r.parent_id_tag = "PARENT";
    log::Capture capture;
    store(r);
    EXPECT_TRUE(capture.contains(log::Level::debug, "Saving reservation: 4"));
    EXPECT_EQ(run<reservation_ops::FindById>(4).value(), r);
    // A whole second is written without a fraction, while 10 ms is written as .010.
    EXPECT_EQ(scalar("SELECT expiry_date || ' ' || created_at FROM reservations"),
              "2025-03-01T11:15:30+00:00 2025-03-01T10:15:30.010+00:00");
    EXPECT_FALSE(run<reservation_ops::FindById>(5).value());
    // Save inserts and does not overwrite, so a second one with the same id is a storage error.
    auto again = run<reservation_ops::Save>(r);
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().is_storage_error());
}

TEST_F(ReservationRepositoryTest, NextIdIsAboveEveryStoredAndIssuedId) {
    EXPECT_EQ(run<reservation_ops::NextId>(), 1);
    EXPECT_EQ(run<reservation_ops::NextId>(), 2);  // id 1 was handed out, even though nothing was stored
    for (int id : {3, 7, 5}) store(reservation(id));
    // The highest stored id counts, not the latest: 7 was saved before 5, and the next is 8.
    EXPECT_EQ(run<reservation_ops::NextId>(), 8);
}

TEST_F(ReservationRepositoryTest, StatusTextsReadBack) {
    struct Case {
        const char* stored;
        ReservationStatus want;
    };
    // The match is case-sensitive, and a text that is not known reads as Cancelled. A damaged
    // status therefore does not hold a connector as an accepted reservation would.
    const Case cases[] = {{"Accepted", ReservationStatus::Accepted}, {"Expired", ReservationStatus::Expired},
                          {"Used", ReservationStatus::Used},         {"Cancelled", ReservationStatus::Cancelled},
                          {"accepted", ReservationStatus::Cancelled}, {"Reserved", ReservationStatus::Cancelled}};
    store(reservation(1));
    for (const auto& c : cases) {
        exec(fmt::format("UPDATE reservations SET status = '{}'", c.stored));
        EXPECT_EQ(run<reservation_ops::FindById>(1).value()->status, c.want) << c.stored;
    }
}

TEST_F(ReservationRepositoryTest, ExpireWritesOnlyTheStatusAndUnknownIdIsNotFound) {
    store(reservation(1));
    // Changes the row behind the operation's back. If Expire wrote a whole reservation, the
    // connector could go back to 1.
    exec("UPDATE reservations SET connector_id = 2");
    log::Capture capture;
    ASSERT_TRUE(run<reservation_ops::Expire>(1));
    EXPECT_TRUE(capture.contains(log::Level::debug, "Updating reservation: 1"));
    Reservation r = reservation(1, 2);
    r.status = ReservationStatus::Expired;
    EXPECT_EQ(run<reservation_ops::FindById>(1).value(), r);

    EXPECT_EQ(run<reservation_ops::Expire>(42).error(), DomainError::not_found("Reservation", "id", "42"));
    EXPECT_EQ(run<reservation_ops::Cancel>(42).error(), DomainError::not_found("Reservation", "id", "42"));
    EXPECT_EQ(count("SELECT count(*) FROM reservations"), 1);
}

// Starts from Expired, so the change does not depend on the reservation being Accepted.
TEST_F(ReservationRepositoryTest, CancelSetsCancelledWhateverTheStatus) {
    Reservation r = reservation(1);
    r.status = ReservationStatus::Expired;
    store(r);
    ASSERT_TRUE(run<reservation_ops::Cancel>(1));
    EXPECT_EQ(scalar("SELECT status FROM reservations"), "Cancelled");
}

// Saved out of order and across two stations, connectors and statuses, so that neither insertion
// order nor a filter could give the expected list.
TEST_F(ReservationRepositoryTest, AllAreHighestIdFirst) {
    for (int id : {2, 9, 4}) store(reservation(id, 0));
    Reservation used = reservation(5, 2);
    used.status = ReservationStatus::Used;
    store(used);
    store(reservation(6, 2, "CP-2"));

    const auto all = run<reservation_ops::FindAll>().value();
    std::vector<std::int32_t> ids;
    for (const auto& r : all) ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{9, 6, 5, 4, 2}));
}

TEST_F(ReservationRepositoryTest, ExpiredAreAcceptedOnesPastTheirExpiry) {
    // FindExpired goes by the real clock, so these expiries are set around the current time. The
    // hour ahead leaves ample room for a slow run.
    const auto now = shared::utc_now();
    store(reservation(1, 1, "CP-1", now - 1s));
    store(reservation(2, 1, "CP-1", now + 1h));
    Reservation cancelled = reservation(3, 1, "CP-1", now - 1h);
    cancelled.status = ReservationStatus::Cancelled;
    store(cancelled);
    // Another writer's form of a past instant.
    exec("INSERT INTO reservations VALUES (4, 'CP-1', 1, 'T', NULL, '2020-01-01T12:00:00Z', 'Accepted', "
         "'2020-01-01T11:00:00Z')");
    const auto expired = run<reservation_ops::FindExpired>().value();
    std::vector<std::int32_t> ids;
    for (const auto& r : expired) ids.push_back(r.id);
    // Sorted because this test does not fix the order in which expired reservations are returned.
    std::ranges::sort(ids);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 4}));
}

}  // namespace
}  // namespace velkora::infra::db::testing
