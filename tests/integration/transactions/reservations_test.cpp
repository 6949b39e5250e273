// Reservations against a live strict OCPP client (npm ocpp-rpc) per protocol version, and the
// answers that need no station.
#include "rest_tx_fixture.hpp"

#include "shared/logging/log.hpp"
#include "support/fake_station.hpp"
#include "support/node_station.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <set>

namespace velkora::resttx::test {
namespace {

using velkora::test::NodeStation;

// 2031-06-01T10:30:00.250Z, written with another offset.
constexpr std::string_view kExpiry = "2031-06-01T15:30:00.250+05:00";

// An absent connector or parent is left out of the JSON rather than sent as null, so the server's
// own default applies: the live test below finds such a reservation stored with connector 0.
std::string create_body(const std::string& charge_point_id, std::optional<int> connector_id = std::nullopt,
                        std::optional<std::string> parent = std::nullopt, std::string expiry = std::string(kExpiry)) {
    Json b{{"charge_point_id", charge_point_id}, {"id_tag", "TAG-R"}, {"expiry_date", expiry}};
    if (connector_id) b["connector_id"] = *connector_id;
    if (parent) b["parent_id_tag"] = *parent;
    return b.dump();
}

struct Version {
    std::string protocol;
    std::string refusal;  // a ReserveNow status other than Accepted
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Version; failure messages then show the protocol instead of raw bytes.
void PrintTo(const Version& v, std::ostream* os) { *os << v.protocol; }

// Runs each test once per protocol version, with a Node client playing the station. A test calls
// station() first and then drives the REST API; the client answers the server's calls by the rules
// it was given.
class LiveReservations : public RestTxTest, public ::testing::WithParamInterface<Version> {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from here before the server is started, and TearDown still runs, so
        // handle_ is empty there on a machine without the Node client.
        if (auto why = NodeStation::unavailable()) GTEST_SKIP() << *why;
        RestTxTest::SetUp();
    }

    // Each rule pairs an OCPP action with the station's answer, as in "ReserveNow=Accepted"; the
    // word "silent" stands for no answer at all.
    std::unique_ptr<NodeStation> station(const std::string& id, std::vector<std::string> rules) {
        seed_station(id);
        auto s = std::make_unique<NodeStation>(handle_->ws_port(), id, GetParam().protocol, std::move(rules));
        // The session is registered once the handshake is through; wait for it.
        for (int i = 0; i < 1500 && !handle_->registry()->is_connected(id); ++i) std::this_thread::sleep_for(10ms);
        // The loop gives up after 1500 sleeps of 10 ms, about 15 s. This has to be an EXPECT, as
        // the ASSERT macros do not compile in a function that returns a value.
        EXPECT_TRUE(handle_->registry()->is_connected(id));
        return s;
    }
    bool v16() const { return GetParam().protocol == "ocpp1.6"; }
};

TEST_P(LiveReservations, AnAcceptedReservationIsStoredListedAndCancelled) {
    auto cp = station("CP-LIVE", {"ReserveNow=Accepted", "CancelReservation=Accepted"});

    // No connector is given but a parent tag is, which are the two inputs the protocol versions
    // pass on differently.
    const auto created = post("/api/v1/reservations", create_body("CP-LIVE", std::nullopt, "PARENT"));
    ASSERT_EQ(created.status, 200u) << created.body;
    EXPECT_EQ(created.body,
              R"({"success":true,"data":{"reservation_id":1,"status":"Accepted","message":"Reservation created successfully"}})");
    const auto call = cp->next_call();
    ASSERT_TRUE(call);
    EXPECT_EQ((*call)["method"], "ReserveNow");
    if (v16()) {
        // Json equality covers the whole object, so an extra or missing key fails too. The omitted
        // connector goes out as 0, and the expiry is turned into UTC with its milliseconds kept:
        // 15:30:00.250 at +05:00 becomes 10:30:00.250Z.
        EXPECT_EQ((*call)["params"], (Json{{"connectorId", 0},
                                           {"expiryDate", "2031-06-01T10:30:00.250Z"},
                                           {"idTag", "TAG-R"},
                                           {"parentIdTag", "PARENT"},
                                           {"reservationId", 1}}));
    } else {
        // In 2.0.1 the message has neither an evseId for the omitted connector nor any trace of
        // the parent tag; either key would break the equality. The parent is still stored, as the
        // read of reservation 1 below shows.
        EXPECT_EQ((*call)["params"], (Json{{"id", 1},
                                           {"expiryDateTime", "2031-06-01T10:30:00.250Z"},
                                           {"idToken", {{"idToken", "TAG-R"}, {"type", "Central"}}}}));
    }

    const auto second = post("/api/v1/reservations", create_body("CP-LIVE", 2));
    EXPECT_EQ(body(second)["data"]["reservation_id"], 2);
    // This call has to be taken here, or the next_call() after the cancellation would not be the
    // CancelReservation.
    const auto second_call = cp->next_call();
    ASSERT_TRUE(second_call);
    // The connector number travels unchanged and only its key depends on the version.
    EXPECT_EQ((*second_call)["params"][v16() ? "connectorId" : "evseId"], 2);

    const auto listed = body(get("/api/v1/reservations"))["data"];
    ASSERT_EQ(listed.size(), 2u);
    // The list runs from the highest id down, so the reservation made last comes first.
    EXPECT_EQ(listed[0]["id"], 2);
    const auto one = get("/api/v1/reservations/1");
    // The server sets this time while the test runs, so it is read out and spliced into the
    // expected text; everything else is compared byte for byte, key order included.
    const auto created_at = body(one)["data"]["created_at"].get<std::string>();
    EXPECT_TRUE(created_at.ends_with("+00:00"));
    // The REST side writes UTC as +00:00, where the station's message above has Z for the same
    // instant.
    EXPECT_EQ(one.body, R"({"success":true,"data":{"id":1,"charge_point_id":"CP-LIVE","connector_id":0,)"
                        R"("id_tag":"TAG-R","parent_id_tag":"PARENT","expiry_date":"2031-06-01T10:30:00.250+00:00",)"
                        R"("status":"Accepted","created_at":")" + created_at + R"("}})");

    const auto cancelled = del("/api/v1/reservations/1");
    EXPECT_EQ(cancelled.body,
              R"({"success":true,"data":{"status":"Accepted","message":"Reservation cancelled successfully"}})");
    const auto cancel_call = cp->next_call();
    ASSERT_TRUE(cancel_call);
    EXPECT_EQ((*cancel_call)["method"], "CancelReservation");
    EXPECT_EQ((*cancel_call)["params"], (Json{{"reservationId", 1}}));
    // Cancelling changes the status and keeps the row, which is what lets the second attempt below
    // be refused by its status instead of as not found.
    EXPECT_EQ(scalar("SELECT status FROM reservations WHERE id = 1"), "Cancelled");

    const auto again = del("/api/v1/reservations/1");
    EXPECT_EQ(again.status, 400u);
    EXPECT_EQ(body(again)["error"], "Reservation 1 is not active (status: Cancelled)");
}

// A station that answers with a refusal has still answered, so the request succeeds with 200 and
// carries the station's status and a message built from it.
TEST_P(LiveReservations, RefusalsAnswer200AndStoreNothing) {
    auto cp = station("CP-NO", {"ReserveNow=" + GetParam().refusal, "CancelReservation=Rejected"});
    const auto refused = post("/api/v1/reservations", create_body("CP-NO", 1));
    ASSERT_EQ(refused.status, 200u) << refused.body;
    // The answer names id 1 although no row is written: the id goes out in the ReserveNow call, so
    // it must be chosen before the station decides.
    EXPECT_EQ(body(refused)["data"], (Json{{"reservation_id", 1},
                                           {"status", GetParam().refusal},
                                           {"message", "Charge point responded: " + GetParam().refusal}}));
    EXPECT_EQ(scalar("SELECT count(*) FROM reservations"), "0");

    // A stored reservation whose cancellation the station rejects stays active.
    exec("INSERT INTO reservations (id, charge_point_id, connector_id, id_tag, expiry_date, status, created_at) "
         "VALUES (50, 'CP-NO', 1, 'T', '2031-01-01T00:00:00+00:00', 'Accepted', '2030-01-01T00:00:00+00:00')");
    // The row came in through SQL because this station refuses every ReserveNow, so the API could
    // not have created one to cancel.
    const auto kept = del("/api/v1/reservations/50");
    EXPECT_EQ(kept.status, 200u);
    EXPECT_EQ(body(kept)["data"], (Json{{"status", "Rejected"}, {"message", "Charge point responded: Rejected"}}));
    EXPECT_EQ(scalar("SELECT status FROM reservations WHERE id = 50"), "Accepted");
}

// The one place the server's wait for an answer is shortened: here it must run out.
class MuteReservations : public LiveReservations {
protected:
    // The constructor is the place for this: GoogleTest builds the fixture before it calls SetUp,
    // and SetUp copies the value into the server's timings. Set in a test body, it would come too
    // late.
    MuteReservations() { command_timeout_ = kSilenceTimeout; }
};

TEST_P(MuteReservations, AStationThatNeverAnswersTimesOut) {
    auto cp = station("CP-MUTE", {"ReserveNow=silent", "CancelReservation=silent"});
    const auto started = steady_clock::now();
    const auto r = post("/api/v1/reservations", create_body("CP-MUTE"));
    // Only a lower bound is checked, since a loaded machine may take longer. It shows that the 500
    // came from waiting out the 400 ms and not from an earlier failure.
    EXPECT_GE(steady_clock::now() - started, kSilenceTimeout);
    EXPECT_EQ(r.status, 500u);
    EXPECT_EQ(r.body, R"({"success":false,"data":null,"error":"Response timeout"})");
    // The row is written only after the station accepts, so a timeout leaves nothing to undo.
    EXPECT_EQ(scalar("SELECT count(*) FROM reservations"), "0");

    exec("INSERT INTO reservations (id, charge_point_id, connector_id, id_tag, expiry_date, status, created_at) "
         "VALUES (60, 'CP-MUTE', 0, 'T', '2031-01-01T00:00:00+00:00', 'Accepted', '2030-01-01T00:00:00+00:00')");
    const auto cancel = del("/api/v1/reservations/60");
    EXPECT_EQ(cancel.status, 500u);
    EXPECT_EQ(body(cancel)["error"], "Response timeout");
    // Silence does not count as consent: the reservation stays active, and a later cancellation
    // can still be tried.
    EXPECT_EQ(scalar("SELECT status FROM reservations WHERE id = 60"), "Accepted");
}

TEST_P(LiveReservations, AnAcceptedReservationThatCannotBeStoredAnswers500) {
    auto cp = station("CP-FULL", {"ReserveNow=Accepted"});
    // The trigger makes every INSERT into the table fail with the text "disk full", so the failure
    // falls after the station has already said Accepted.
    exec("CREATE TRIGGER refuse_reservations BEFORE INSERT ON reservations BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    // The capture has to exist before the request, as the error line is logged while the request
    // is handled.
    log::Capture capture;
    const auto r = post("/api/v1/reservations", create_body("CP-FULL"));
    EXPECT_EQ(r.status, 500u);
    EXPECT_NE(body(r)["error"].get<std::string>().find("disk full"), std::string::npos) << r.body;
    EXPECT_TRUE(capture.contains(log::Level::error, "Failed to save reservation: "));
}

// The lambda supplies the name suffixes because GoogleTest allows only letters, digits and
// underscores there, and "ocpp1.6" has a dot. Each version brings a refusal status of its own
// protocol.
INSTANTIATE_TEST_SUITE_P(PerVersion, LiveReservations,
                         ::testing::Values(Version{"ocpp1.6", "Occupied"}, Version{"ocpp2.0.1", "Rejected"}),
                         [](const auto& info) { return info.param.protocol == "ocpp1.6" ? "V16" : "V201"; });
// A derived fixture is a suite of its own and needs its own instantiation; the LiveReservations
// tests are not repeated under it. The refusal values go unread here, as the rules are all
// "silent".
INSTANTIATE_TEST_SUITE_P(PerVersion, MuteReservations,
                         ::testing::Values(Version{"ocpp1.6", "Occupied"}, Version{"ocpp2.0.1", "Rejected"}),
                         [](const auto& info) { return info.param.protocol == "ocpp1.6" ? "V16" : "V201"; });

using Reservations = RestTxTest;

// Several cases are wrong in more than one way, so the error that comes back shows which check
// runs first.
TEST_F(Reservations, CreationChecksTheSessionFirstThenTheExpiry) {
    struct Case {
        std::string charge_point_id;
        std::string expiry;
        unsigned status;
        std::string error;
    };
    seed_station("CP-F");
    // No serve() loop is started: every request here must be refused before anything is sent to
    // the station.
    velkora::test::FakeStation cp(*handle_->registry(), *handle_->command_sender(), "CP-F", domain::OcppVersion::V16);
    // CP-GONE has no session, and its expiry is unreadable in one case and past in the other, yet
    // both give 404. For the connected CP-F, the text must parse with an offset before it is
    // compared with the clock, so the well-formed 2001 date gets the "future" error instead of a
    // parse error.
    const std::vector<Case> cases{
        {"CP-GONE", "not a date", 404, "Charge point 'CP-GONE' is not connected"},
        {"CP-GONE", "2001-01-01T00:00:00Z", 404, "Charge point 'CP-GONE' is not connected"},
        {"CP-F", "2031-01-01T00:00:00", 400, "Invalid expiry_date: premature end of input"},
        {"CP-F", "tomorrow", 400, "Invalid expiry_date: input contains invalid characters"},
        {"CP-F", "2031-01-01T00:00:00Zjunk", 400, "Invalid expiry_date: trailing input"},
        {"CP-F", "2001-01-01T00:00:00+01:00", 400, "expiry_date must be in the future"},
    };
    // The station is connected and the default expiry is valid, so the connector is the only thing
    // wrong with this body.
    const auto negative = post("/api/v1/reservations", create_body("CP-F", -1));
    EXPECT_EQ(negative.status, 400u);
    EXPECT_EQ(body(negative)["error"], "connector_id must not be negative");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charge_point_id + " " + c.expiry);
        const auto r = post("/api/v1/reservations", create_body(c.charge_point_id, 1, std::nullopt, c.expiry));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, R"({"success":false,"data":null,"error":")" + c.error + R"("})");
    }
    EXPECT_TRUE(cp.calls().empty());
}

TEST_F(Reservations, BodiesTheJsonReaderRefuses) {
    struct Case {
        std::string body;
        std::optional<std::string> content_type;
        unsigned status;
        std::string text_start;
    };
    // CP-1 is not connected and most bodies have "x" as expiry, so these answers can only come
    // from the reader, ahead of the handler's checks. Broken syntax gives 400, while valid JSON of
    // the wrong shape gives 422.
    const std::vector<Case> cases{
        {create_body("CP-1"), std::nullopt, 415, "Expected request with `Content-Type: application/json`"},
        {"{", "application/json", 400, "Failed to parse the request body as JSON"},
        {R"({"charge_point_id":"CP-1","expiry_date":"x"})", "application/json", 422,
         "Failed to deserialize the JSON body into the target type: missing field `id_tag`"},
        {R"({"charge_point_id":"CP-1","id_tag":"T","expiry_date":"x","connector_id":"1"})", "application/json", 422,
         "Failed to deserialize the JSON body into the target type: connector_id: "},
        {R"({"charge_point_id":"CP-1","charge_point_id":"CP-2","id_tag":"T","expiry_date":"x"})", "application/json",
         422, "Failed to deserialize the JSON body into the target type: duplicate field `charge_point_id`"},
        {R"(["CP-1",0,"T",null])", "application/json", 422,
         "Failed to deserialize the JSON body into the target type: invalid length 4, expected struct "
         "CreateReservationRequest with 5 elements"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // The headers are put together by hand because post() always adds a content type, and the
        // first case must go without one.
        HeaderList headers = admin_;
        if (c.content_type) headers.emplace_back("content-type", *c.content_type);
        const auto r = client_->request("POST", "/api/v1/reservations", c.body, headers);
        EXPECT_EQ(r.status, c.status);
        // These answers are plain text, not the usual success/error object, and only their start
        // is pinned.
        EXPECT_TRUE(r.body.starts_with(c.text_start)) << r.body;
    }
    // The array form of all five values reaches the handler.
    const auto as_array = post("/api/v1/reservations", R"(["CP-NONE",1,"T",null,"2031-01-01T00:00:00Z"])");
    // The values stand for charge point, connector, tag, parent and expiry in that order. A 404
    // from the session check proves that the array was decoded.
    EXPECT_EQ(as_array.status, 404u);
    EXPECT_EQ(body(as_array)["error"], "Charge point 'CP-NONE' is not connected");
}

TEST_F(Reservations, ReadsAndCancellationsWithoutAStation) {
    EXPECT_EQ(get("/api/v1/reservations").body, R"({"success":true,"data":[]})");
    seed_station("CP-OFF");
    // One active row, one that has run out, and one whose status is no known word.
    exec("INSERT INTO reservations (id, charge_point_id, connector_id, id_tag, parent_id_tag, expiry_date, status, "
         "created_at) VALUES "
         "(1, 'CP-OFF', 2, 'T1', NULL, '2031-01-01T00:00:00+00:00', 'Accepted', '2030-01-01T00:00:00+00:00'),"
         "(2, 'CP-OFF', 0, 'T2', NULL, '2031-01-01T00:00:00+00:00', 'Expired', '2030-01-01T00:00:00+00:00'),"
         "(3, 'CP-OFF', 0, 'T3', NULL, '2031-01-01T00:00:00+00:00', 'Weird', '2030-01-01T00:00:00+00:00')");

    const auto listed = body(get("/api/v1/reservations"))["data"];
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0]["id"], 3);
    // Row 3 holds "Weird", and an unknown stored status is read as Cancelled; its cancellation
    // below is therefore refused with that word.
    EXPECT_EQ(listed[0]["status"], "Cancelled");
    EXPECT_EQ(listed[2]["parent_id_tag"], nullptr);

    struct Case {
        std::string id;
        unsigned status;
        std::string body;
    };
    // The first two literals need the j delimiter: their text contains a closing parenthesis
    // followed by a quote, which would end a plain raw string early.
    const std::vector<Case> cases{
        {"2", 400, R"j({"success":false,"data":null,"error":"Reservation 2 is not active (status: Expired)"})j"},
        {"3", 400, R"j({"success":false,"data":null,"error":"Reservation 3 is not active (status: Cancelled)"})j"},
        {"77", 404, R"({"success":false,"data":null,"error":"Reservation 77 not found"})"},
        // The station is offline: nothing to send, the row is cancelled at once.
        {"1", 200, R"({"success":true,"data":{"status":"Accepted","message":"Reservation cancelled successfully"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto r = del("/api/v1/reservations/" + c.id);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
    }
    EXPECT_EQ(scalar("SELECT status FROM reservations WHERE id = 1"), "Cancelled");
    EXPECT_EQ(get("/api/v1/reservations/77").body, R"({"success":false,"data":null,"error":"Reservation 77 not found"})");
    // An id that is not a number is a bad request, unlike 77, which is well formed but unknown.
    EXPECT_EQ(get("/api/v1/reservations/abc").status, 400u);
    EXPECT_EQ(del("/api/v1/reservations/abc").status, 400u);
}

TEST_F(Reservations, AViewerMayOnlyRead) {
    seed_station("CP-V");
    // With a real row in place, the 403 for the deletion cannot be mistaken for a missing
    // reservation.
    exec("INSERT INTO reservations (id, charge_point_id, connector_id, id_tag, expiry_date, status, created_at) "
         "VALUES (1, 'CP-V', 0, 'T', '2031-01-01T00:00:00+00:00', 'Accepted', '2030-01-01T00:00:00+00:00')");
    EXPECT_EQ(client_->get("/api/v1/reservations", viewer_).status, 200u);
    EXPECT_EQ(client_->get("/api/v1/reservations/1", viewer_).status, 200u);
    // CP-V has no session, so an admin would get 404 here; the 403 shows that the role is checked
    // first.
    EXPECT_EQ(client_->request("POST", "/api/v1/reservations", create_body("CP-V"), with_json(viewer_)).status, 403u);
    EXPECT_EQ(client_->del("/api/v1/reservations/1", viewer_).status, 403u);
    EXPECT_EQ(scalar("SELECT status FROM reservations WHERE id = 1"), "Accepted");
    // No headers are passed at all: a caller without a token gets 401, a known one without the
    // right gets 403.
    EXPECT_EQ(client_->get("/api/v1/reservations").status, 401u);
}

TEST_F(Reservations, AnswersWithoutAValidStatusAnswer500AndStoreNothing) {
    seed_station("CP-ODD");
    velkora::test::FakeStation cp(*handle_->registry(), *handle_->command_sender(), "CP-ODD",
                                  domain::OcppVersion::V201);
    struct Case {
        velkora::test::Reply reply;
        std::string error_start;
    };
    // The replies are an unknown status, no status at all and an OCPP CallError; the first two
    // fail in parsing, the last passes on its code and text.
    const std::vector<Case> cases{
        {Json{{"status", "Maybe"}}, "Invalid response: Failed to parse response: "},
        {Json::object(), "Invalid response: Failed to parse response: "},
        {velkora::test::CallErrorReply{"InternalError", "boom"}, "CallError InternalError: boom"},
    };
    std::atomic<std::size_t> next{0};
    // The station has to be serving before the first post, which blocks until the server answers.
    // The requests go one at a time, so the nth call gets the nth case's reply.
    auto served = boost::asio::co_spawn(
        runtime_.executor(), cp.serve([&](const shared::OcppFrame::Call&) { return cases.at(next++).reply; }),
        boost::asio::use_future);
    for (const auto& c : cases) {
        const auto r = post("/api/v1/reservations", create_body("CP-ODD"));
        EXPECT_EQ(r.status, 500u);
        EXPECT_TRUE(body(r)["error"].get<std::string>().starts_with(c.error_start)) << r.body;
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM reservations"), "0");
    cp.disconnect();
    // The handler refers to cases and next on this stack frame, so the coroutine must have ended
    // before the test returns; disconnect() is what ends it.
    EXPECT_EQ(served.wait_for(5s), std::future_status::ready);
}

TEST_F(Reservations, ConcurrentCreationsGetDistinctIds) {
    seed_station("CP-BUSY");
    velkora::test::FakeStation cp(*handle_->registry(), *handle_->command_sender(), "CP-BUSY",
                                  domain::OcppVersion::V201);
    auto served = boost::asio::co_spawn(runtime_.executor(),
                                        cp.serve([](const shared::OcppFrame::Call&) -> velkora::test::Reply {
                                            return Json{{"status", "Accepted"}};
                                        }),
                                        boost::asio::use_future);

    constexpr int kCallers = 6;
    std::vector<std::future<Json>> calls;
    for (int i = 0; i < kCallers; ++i)
        calls.push_back(std::async(std::launch::async, [&] {
            HttpClient client(handle_->api_port(), 15s);
            return body(client.request("POST", "/api/v1/reservations", create_body("CP-BUSY"), with_json(admin_)));
        }));
    std::set<int> ids;
    for (auto& c : calls) {
        const auto answer = c.get();
        EXPECT_EQ(answer["data"]["status"], "Accepted") << answer.dump();
        ids.insert(answer["data"]["reservation_id"].get<int>());
    }
    // The set drops duplicates, so six entries mean six different ids. The query after it checks
    // the same for the stored rows.
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kCallers));
    EXPECT_EQ(scalar("SELECT count(DISTINCT id) FROM reservations"), std::to_string(kCallers));
    cp.disconnect();
    EXPECT_EQ(served.wait_for(5s), std::future_status::ready);
}

}  // namespace
}  // namespace velkora::resttx::test
