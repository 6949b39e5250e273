/*
 * Covers the starting values and small rules of the domain types: charge points with their
 * connectors, transactions, reservations and the text forms of their enums. Most parsers accept
 * one exact spelling and otherwise return nothing, whereas the charge point status ignores case
 * and falls back to Unknown. Connectors may leave their sorted order after a status update and
 * regain it at the next add. One test walks the Unicode ranges that a charge point id must not
 * contain.
 */
#include "domain/charge_point/charge_point.hpp"
#include "domain/reservation/reservation.hpp"
#include "domain/transaction/transaction.hpp"
#include "shared/text/utf8.hpp"

#include <gtest/gtest.h>

#include <ranges>

using namespace velkora::domain;

namespace {

// Keeps the stored order, so the comparisons below check the sorting as well as the content.
std::vector<std::int32_t> ids(const ChargePoint& cp) {
    std::vector<std::int32_t> out;
    for (const auto& c : cp.connectors) out.push_back(c.connector_id);
    return out;
}

}  // namespace

TEST(ChargePoint, CreateHasInitialValues) {
    // Taken before the charge point is made, so the registration time can be checked against it
    // without a fixed clock.
    const auto before = velkora::shared::utc_now();
    auto cp = ChargePoint::create("CP001");
    EXPECT_EQ(cp.id, "CP001");
    EXPECT_EQ(cp.status, ChargePointStatus::Unknown);
    EXPECT_FALSE(cp.ocpp_version);
    EXPECT_FALSE(cp.vendor);
    EXPECT_FALSE(cp.password_hash);
    EXPECT_TRUE(cp.connectors.empty());
    EXPECT_GE(cp.registered_at, before);
    EXPECT_FALSE(cp.last_heartbeat);
}

// The list is sorted by id whatever the order of adding. A duplicate returns false and leaves the
// list alone. The id's range isn't checked here: -1 is accepted and sorts first.
TEST(ChargePoint, AddConnectorKeepsSortedAndRefusesDuplicates) {
    auto cp = ChargePoint::create("CP001");
    EXPECT_TRUE(cp.add_connector(2));
    EXPECT_TRUE(cp.add_connector(1));
    EXPECT_TRUE(cp.add_connector(3));
    EXPECT_EQ(ids(cp), (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_FALSE(cp.add_connector(2));
    EXPECT_EQ(cp.connectors.size(), 3u);
    EXPECT_TRUE(cp.add_connector(-1));
    EXPECT_EQ(ids(cp), (std::vector<std::int32_t>{-1, 1, 2, 3}));
}

// A status report for an unknown connector creates it at the end of the list, so the order by id
// can't be relied on after an update. The next add_connector sorts the whole list again: {1, 3, 2}
// plus 4 becomes {1, 2, 3, 4}.
TEST(ChargePoint, UpdateConnectorStatusAppendsMissingUnsorted) {
    auto cp = ChargePoint::create("CP001");
    cp.add_connector(1);
    cp.add_connector(3);
    // Index 1 is connector 3 here. The amount is set so that a status update which rebuilt the
    // connector would be noticed.
    cp.connectors[1].total_amount = 500;
    cp.update_connector_status(3, ConnectorStatus::Faulted);
    EXPECT_EQ(cp.connectors[1].status, ConnectorStatus::Faulted);
    EXPECT_EQ(cp.connectors[1].total_amount, 500);  // nothing else changes

    cp.update_connector_status(2, ConnectorStatus::Charging);
    EXPECT_EQ(ids(cp), (std::vector<std::int32_t>{1, 3, 2}));
    // A connector added by a status update equals a freshly created one in everything but its
    // status, the default currency included.
    auto expected = Connector::create(2);
    expected.status = ConnectorStatus::Charging;
    EXPECT_EQ(cp.connectors[2], expected);
    EXPECT_EQ(cp.connectors[2].pricing.currency, "UZS");

    EXPECT_TRUE(cp.add_connector(4));
    EXPECT_EQ(ids(cp), (std::vector<std::int32_t>{1, 2, 3, 4}));
}

TEST(Connector, CreateHasInitialValues) {
    auto c = Connector::create(7);
    EXPECT_EQ(c.connector_id, 7);
    EXPECT_EQ(c.status, ConnectorStatus::Available);
    EXPECT_EQ(c.pricing.currency, "UZS");
    EXPECT_FALSE(c.error_code);
    EXPECT_FALSE(c.error_info);
    EXPECT_FALSE(c.vendor_id);
    EXPECT_FALSE(c.vendor_error_code);
    EXPECT_EQ(c.pricing.price_per_kwh + c.total_energy_wh + c.total_amount + c.total_transaction_count +
                  c.shift_energy_wh + c.shift_amount + c.shift_transaction_count,
              0);
    EXPECT_FALSE(c.last_shift_reset);
}

// Shows that stop writes four fields and no others, and that it does not look at the current
// status.
TEST(Transaction, StopSetsStopDataOnly) {
    auto t = Transaction::create(5, "CP001", 1, "TAG1", 1000);
    EXPECT_EQ(t.status, TransactionStatus::Active);
    EXPECT_FALSE(t.meter_stop);
    // Values other than the defaults, so that a stop which reset them would show in the comparison
    // below.
    t.limit_type = LimitType::Energy;
    t.limit_value = 10.0;
    t.last_meter_value = 1200;
    // The copy has to be taken before the stop, as it is the reference for all fields that must
    // survive.
    auto before = t;

    t.stop(1500, "Local");
    EXPECT_EQ(t.meter_stop, 1500);
    ASSERT_TRUE(t.stopped_at);
    EXPECT_GE(*t.stopped_at, t.started_at);
    EXPECT_EQ(t.stop_reason, "Local");
    EXPECT_EQ(t.status, TransactionStatus::Completed);

    // Puts the four stop fields back to their old values and compares the rest as a whole. A field
    // added to Transaction later is covered too, provided that its equality includes it.
    auto rest = t;
    rest.meter_stop = before.meter_stop;
    rest.stopped_at = before.stopped_at;
    rest.stop_reason = before.stop_reason;
    rest.status = before.status;
    EXPECT_EQ(rest, before);

    t.status = TransactionStatus::Failed;
    t.stop(1600, "Remote");  // no status check: overwritten
    EXPECT_EQ(t.meter_stop, 1600);
    EXPECT_EQ(t.stop_reason, "Remote");
    EXPECT_EQ(t.status, TransactionStatus::Completed);
}

// The expiry lies an hour ahead of the clock, so the creation time can be compared with it safely.
// Reservation::create is given no status and sets Accepted itself.
TEST(Reservation, CreateIsAccepted) {
    auto expiry = velkora::shared::utc_now() + std::chrono::hours(1);
    auto r = Reservation::create(3, "CP001", 2, "TAG", std::nullopt, expiry);
    EXPECT_EQ(r.status, ReservationStatus::Accepted);
    EXPECT_EQ(fmt::format("{}", r.status), "Accepted");
    EXPECT_EQ(r.expiry_date, expiry);
    EXPECT_EQ(r.parent_id_tag, std::nullopt);
    EXPECT_LE(r.created_at, expiry);
}

// Unrecognised text is no error but Unknown, so callers can't tell a bad value from a stored
// "unknown".
TEST(ChargePointStatus, FromTextIsCaseInsensitiveAndDefaultsToUnknown) {
    struct Case {
        const char* text;
        ChargePointStatus status;
    };
    for (auto c : {Case{"Online", ChargePointStatus::Online}, Case{"ONLINE", ChargePointStatus::Online},
                   Case{"offline", ChargePointStatus::Offline}, Case{"UnAvailable", ChargePointStatus::Unavailable},
                   Case{"Online ", ChargePointStatus::Unknown}, Case{"", ChargePointStatus::Unknown},
                   Case{"unknown", ChargePointStatus::Unknown}, Case{"onl\xC4\xB0ne", ChargePointStatus::Unknown}}) {
        EXPECT_EQ(charge_point_status_from(c.text), c.status) << c.text;
    }
}

// Every end of every range of format characters is refused, and its neighbours outside are not.
TEST(ChargePointId, FormatCharactersAreRefusedToTheirRangeEnds) {
    // Both ends belong to the range; a single character is a range whose ends are equal.
    struct Range {
        std::uint32_t first, last;
    };
    const std::vector<Range> ranges = {
        {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
        {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
        {0x2060, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
        {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
    };
    const std::string_view refusal = "id must not contain format characters (zero-width, direction or other invisible marks)";
    // Puts the character between ordinary ones, so it is found inside the id and not just at an
    // end.
    const auto id_with = [](std::uint32_t cp) {
        std::string id = "CP";
        velkora::shared::text::append_utf8(id, cp);
        return id + "1";
    };
    // Just outside, and none of them a control character.
    const std::vector<std::uint32_t> outside = {0x00AC, 0x00AE, 0x05FF, 0x0606, 0x061B, 0x061D, 0x06DC, 0x06DE,
                                                0x070E, 0x0710, 0x088F, 0x0892, 0x08E1, 0x08E3, 0x180D, 0x180F,
                                                0x200A, 0x2010, 0x2027, 0x202F, 0x205E, 0x2070, 0xFEFE, 0xFF00,
                                                0xFFF8, 0xFFFC, 0x110BC, 0x110BE, 0x110CC, 0x110CE, 0x1342F, 0x13440,
                                                0x1BC9F, 0x1BCA4, 0x1D172, 0x1D17B, 0xE0000, 0xE0002, 0xE001F, 0xE0080};
    for (const auto& r : ranges) {
        for (auto cp : {r.first, r.last}) {
            // Adds the code point to a failure message, where the character itself would be
            // invisible.
            SCOPED_TRACE(cp);
            EXPECT_EQ(charge_point_id_fault(id_with(cp)), refusal);
        }
    }
    // Not every entry touches its range. Below 0x202A the test uses 0x2027, since 0x2028 and
    // 0x2029 are the line and paragraph separators, and below 0x2060 it uses 0x205E and passes
    // over a space character. No fault is reported as an empty optional.
    for (auto cp : outside) {
        SCOPED_TRACE(cp);
        EXPECT_EQ(charge_point_id_fault(id_with(cp)), std::nullopt);
    }
    // Bytes that are not UTF-8 are passed over, as before.
    EXPECT_EQ(charge_point_id_fault("CP\xE2\x80"), std::nullopt);
}

// Writing a value and parsing it again must give the same value, or stored rows could not be read
// back.
TEST(EnumText, NamesRoundTrip) {
    for (auto s : {ConnectorStatus::Available, ConnectorStatus::Preparing, ConnectorStatus::Charging,
                   ConnectorStatus::SuspendedEV, ConnectorStatus::SuspendedEVSE, ConnectorStatus::Finishing,
                   ConnectorStatus::Reserved, ConnectorStatus::Unavailable, ConnectorStatus::Faulted}) {
        EXPECT_EQ(parse_connector_status(to_string(s)), s);
    }
    EXPECT_EQ(to_string(ConnectorStatus::SuspendedEVSE), "SuspendedEVSE");
    // These parsers match case exactly and return nothing for an unknown word. That differs from
    // charge_point_status_from, which ignores case and has a fallback.
    EXPECT_EQ(parse_connector_status("charging"), std::nullopt);
    EXPECT_EQ(parse_connector_status("Occupied"), std::nullopt);

    for (auto s : {TransactionStatus::Active, TransactionStatus::Completed, TransactionStatus::Failed}) {
        EXPECT_EQ(parse_transaction_status(to_string(s)), s);
    }
    EXPECT_EQ(fmt::format("{}", TransactionStatus::Completed), "Completed");
    EXPECT_EQ(fmt::format("{}", ChargePointStatus::Offline), "Offline");

    // Limit types are written in lower case, unlike the other enums here, so "Energy" is refused
    // below.
    struct LimitCase {
        LimitType type;
        const char* text;
    };
    for (auto c : {LimitCase{LimitType::Energy, "energy"}, LimitCase{LimitType::Amount, "amount"},
                   LimitCase{LimitType::Soc, "soc"}}) {
        EXPECT_EQ(to_string(c.type), c.text);
        EXPECT_EQ(parse_limit_type(c.text), c.type);
    }
    EXPECT_EQ(parse_limit_type("Energy"), std::nullopt);

    for (auto s : {ReservationStatus::Accepted, ReservationStatus::Cancelled, ReservationStatus::Expired,
                   ReservationStatus::Used}) {
        EXPECT_EQ(parse_reservation_status(to_string(s)), s);
    }
}

// A version has four texts for different uses, and they must not be mixed up: V201 is stored as
// "V201", numbered "2.0.1", displayed as "OCPP 2.0.1" and negotiated as "ocpp2.0.1". fmt uses the
// display form.
TEST(OcppVersion, TextForms) {
    struct Case {
        OcppVersion v;
        const char* stored;
        const char* number;
        const char* display;
        const char* protocol;
    };
    for (auto c : {Case{OcppVersion::V16, "V16", "1.6", "OCPP 1.6", "ocpp1.6"},
                   Case{OcppVersion::V201, "V201", "2.0.1", "OCPP 2.0.1", "ocpp2.0.1"},
                   Case{OcppVersion::V21, "V21", "2.1", "OCPP 2.1", "ocpp2.1"}}) {
        EXPECT_EQ(to_string(c.v), c.stored);
        EXPECT_EQ(version_number(c.v), c.number);
        EXPECT_EQ(display_name(c.v), c.display);
        EXPECT_EQ(fmt::format("{}", c.v), c.display);
        EXPECT_EQ(subprotocol(c.v), c.protocol);
        // The stored form and the subprotocol are read back by separate parsers. Both give nothing
        // for text they don't know, such as "v16" in lower case or the unsupported "ocpp1.5".
        EXPECT_EQ(parse_ocpp_version(c.stored), c.v);
        EXPECT_EQ(ocpp_version_from_subprotocol(c.protocol), c.v);
    }
    EXPECT_EQ(parse_ocpp_version("v16"), std::nullopt);
    EXPECT_EQ(ocpp_version_from_subprotocol("ocpp1.5"), std::nullopt);
}
