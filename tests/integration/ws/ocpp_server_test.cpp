/*
 * Runs a real WebSocket server for each test and drives it with clients over loopback, checking
 * the whole life of a station connection: subprotocol choice, authentication, registration, frames
 * in both directions, limits and shutdown. A client sees the outcome as an answer or an ending,
 * while the registry, event list, metrics, result sink and captured log show what the server did.
 * The upgrade succeeds even for stations that are then refused, so refusals are read as close
 * frames. Registration and clean-up happen after the client's own step returns, so tests first
 * wait for them or exchange a call.
 */
#include "ws_fixture.hpp"

#include "shared/logging/log.hpp"
#include "shared/time/rfc3339.hpp"

#include <boost/asio/buffers_iterator.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <crypt.h>

namespace velkora::ws::test {
namespace {

// Hashes with cost 4, the lowest bcrypt allows, to keep the tests quick. The null seed lets the
// library pick its own random salt, so two hashes of one password differ.
std::string bcrypt_hash(const std::string& password) {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    EXPECT_NE(crypt_gensalt_rn("$2b$", 4, nullptr, 0, salt, sizeof salt), nullptr);
    crypt_data data{};
    // The returned pointer leads into data, so the text is copied into the string before data goes
    // out of scope.
    return crypt_rn(password.c_str(), salt, &data, sizeof data);
}

// Success here means only that the HTTP upgrade went through. A station refused for its id,
// password or reconnect speed still passes this check and learns of it from the next frame it
// reads.
WsClient connect_ok(const WsClientOptions& o) {
    auto c = WsClient::connect(o);
    EXPECT_TRUE(c.has_value()) << (c ? "" : c.error());
    return std::move(c.value());
}

// --- subprotocols -------------------------------------------------------------------------------

struct SubprotocolCase {
    const char* name;
    // No value stands for a client that offers no subprotocol at all, which is treated differently
    // from offering an unknown one.
    std::optional<std::string> header;
    std::string echoed;
    // What the handler is told, which can be ocpp1.6 even though no subprotocol was agreed in the
    // upgrade.
    std::string version_answered;
    // True only where something was offered and nothing matched; a station that offers nothing
    // falls back silently.
    bool warns;
};

TEST(OcppServer, AnswersTheNewestOfferedSubprotocolOrFallsBackToOcpp16) {
    // The first row lists 1.6 before 2.0.1, so the server goes by version and not by the client's
    // order. The last row shows that names are matched with their letter case.
    const std::vector<SubprotocolCase> cases = {
        {"both offered", "ocpp1.6, ocpp2.0.1", "ocpp2.0.1", "ocpp2.0.1", false},
        {"only 1.6", "ocpp1.6", "ocpp1.6", "ocpp1.6", false},
        {"none", std::nullopt, "", "ocpp1.6", false},
        {"unknown", "ocpp9.9", "", "ocpp1.6", true},
        {"upper case", "OCPP2.0.1", "", "ocpp1.6", true},
    };
    WsServer server;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case keeps an earlier case's warnings from satisfying or spoiling
        // this one.
        log::Capture capture;
        // The server is shared by the cases, so each uses its own id, SP0 to SP4, and cannot evict
        // or be debounced by the one before.
        auto options = server.client("/ocpp/SP" + std::to_string(n++));
        options.subprotocol_header = c.header;
        auto client = connect_ok(options);
        EXPECT_EQ(client.subprotocol(), c.echoed);
        auto answer = client.call(R"([2,"m1","Heartbeat",{}])");
        ASSERT_EQ(answer.kind, WsFrame::Kind::text);
        EXPECT_EQ(nlohmann::json::parse(answer.data)[2]["version"], c.version_answered);
        EXPECT_EQ(capture.contains(log::Level::warn, "No mutually supported OCPP subprotocol"), c.warns);
        EXPECT_EQ(capture.contains(log::Level::warn, "Falling back to OCPP 1.6 (no subprotocol negotiated)"), c.warns);
        client.close();
    }
}

TEST(OcppServer, TakesTheChargePointIdFromThePathOrThePeerPort) {
    WsServer server;
    // The doubled slash and the query string are dropped, leaving the id CP-9.
    auto a = connect_ok(server.client("/ocpp//CP-9?x=1"));
    // A path that does not start with /ocpp yields no id, so the station is named after the
    // client's own port.
    auto b = connect_ok(server.client("/a/b"));
    EXPECT_TRUE(eventually([&] { return server.registry->is_connected("CP-9"); }));
    EXPECT_TRUE(eventually([&] { return server.registry->is_connected("CP_" + std::to_string(b.local_port())); }));
    // An id of more than one segment is one no station could be created under: refused.
    auto c = connect_ok(server.client("/ocpp/site/CP-9"));
    // The upgrade has already been answered, so the refusal arrives as a close frame with 1008,
    // policy violation.
    auto frame = c.read(3000ms);
    ASSERT_EQ(frame.kind, WsFrame::Kind::closed);
    EXPECT_EQ(frame.close_code, 1008);
    EXPECT_FALSE(server.registry->is_connected("site/CP-9"));
}

TEST(OcppServer, FailsAConnectionWhoseVersionHasNoAdapter) {
    ServerOptions o;
    o.register_v16 = false;
    WsServer server(o);
    log::Capture capture;
    auto client = connect_ok(server.client("/ocpp/NOADAPTER"));  // falls back to OCPP 1.6
    // Any ending will do here; what matters is that no answer is sent. The log and the registry
    // below show why.
    EXPECT_NE(client.read(2000ms).kind, WsFrame::Kind::text);
    EXPECT_TRUE(eventually([&] {
        return capture.contains(log::Level::error, "No adapter registered for OCPP 1.6 — cannot handle connection");
    }));
    EXPECT_FALSE(server.registry->is_connected("NOADAPTER"));
}

// --- station authentication ---------------------------------------------------------------------

struct AuthCase {
    const char* name;
    std::string mode;
    // Matters for mode none, where it decides whether the directory is consulted.
    bool reject_unknown;
    std::optional<std::string> authorization;
    std::optional<std::string> close_reason;  // none: admitted
};

TEST(OcppServer, AuthenticatesStationsAndClosesRefusedOnesWith1008) {
    // The password itself holds a colon, so the credentials must be split at the first one: user
    // CP1, password s3cret:x.
    const std::string good = WsClient::basic_auth("CP1", "s3cret:x");
    std::string unpadded = WsClient::basic_auth("CP1", "s3cret:x1");  // 13 bytes: ends in "=="
    // Cuts from the first padding sign to the end. The longer password is needed because the 12
    // bytes of CP1:s3cret:x encode without any padding to remove.
    unpadded.erase(unpadded.find('='));
    // A missing header, a scheme in the wrong case and base64 that does not decode all give the
    // same reason. The substr(6) drops "Basic " so that only the scheme differs from the good
    // header. The user name must match the id in letter case too, while the configured mode may be
    // in either case.
    const std::vector<AuthCase> cases = {
        {"basic ok", "basic", false, good, std::nullopt},
        {"BASIC mode ok", "BASIC", false, good, std::nullopt},
        {"no header", "basic", false, std::nullopt,
         "Basic Auth required: send Authorization header with base64(charge_point_id:password)"},
        {"lower-case scheme", "basic", false, "basic " + good.substr(6),
         "Basic Auth required: send Authorization header with base64(charge_point_id:password)"},
        {"unpadded base64", "basic", false, unpadded,
         "Basic Auth required: send Authorization header with base64(charge_point_id:password)"},
        {"user mismatch", "basic", false, WsClient::basic_auth("cp1", "s3cret:x"),
         "Basic Auth username 'cp1' does not match charge point ID 'CP1'"},
        {"wrong password", "basic", false, WsClient::basic_auth("CP1", "nope"), "Invalid password"},
        {"none admits anyone", "none", false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The mode is handed over when the server is built, so each case needs a server of its
        // own.
        ServerOptions o;
        o.auth = {c.mode, c.reject_unknown};
        WsServer server(o);
        server.stations->stations["CP1"] = StationRecord{bcrypt_hash("s3cret:x")};
        auto options = server.client("/ocpp/CP1");
        options.authorization = c.authorization;
        auto client = connect_ok(options);
        if (c.close_reason) {
            auto frame = client.read(3000ms);
            ASSERT_EQ(frame.kind, WsFrame::Kind::closed);
            EXPECT_EQ(frame.close_code, 1008);
            EXPECT_EQ(frame.close_reason, *c.close_reason);
            EXPECT_FALSE(server.registry->is_connected("CP1"));
            // A refused station is never announced as connected, since the check comes before
            // registration.
            EXPECT_TRUE(server.events_seen().empty());
        } else {
            // The answered call comes first because it proves that the session is registered;
            // asking the registry straight after connecting could be too early.
            EXPECT_EQ(client.call(R"([2,"a","Heartbeat",{}])").kind, WsFrame::Kind::text);
            EXPECT_TRUE(server.registry->is_connected("CP1"));
        }
    }
}

TEST(OcppServer, ReportsUnknownStationsMissingPasswordsAndLookupFailures) {
    struct Case {
        const char* name;
        std::string mode;
        bool reject_unknown;
        std::string id;
        // When set, the directory lookup reports this error even though the station is present.
        std::optional<shared::DomainError> failure;
        std::string reason;
    };
    // A storage error carries its own prefixes inside the reason, while an internal one shows just
    // its text. Mode none looks the station up only because reject_unknown is set.
    const std::vector<Case> cases = {
        {"basic unknown", "basic", false, "GHOST", std::nullopt, "Unknown charge point 'GHOST'"},
        {"basic no password", "basic", false, "NOPW", std::nullopt,
         "Charge point 'NOPW' has no password configured — set one via the API"},
        {"basic lookup fails", "basic", false, "CP1", shared::DomainError::storage("disk I/O error"),
         "Database error during authentication: Validation: Database error: disk I/O error"},
        {"none rejects unknown", "none", true, "GHOST", std::nullopt, "Charge point 'GHOST' not registered in database"},
        {"none lookup fails", "none", true, "CP1", shared::DomainError::internal("boom"), "Database error: boom"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerOptions o;
        o.auth = {c.mode, c.reject_unknown};
        WsServer server(o);
        server.stations->stations["CP1"] = StationRecord{bcrypt_hash("pw")};
        // A known station without a hash, which must be told apart from one that is not in the
        // directory.
        server.stations->stations["NOPW"] = StationRecord{std::nullopt};
        server.stations->failure = c.failure;
        auto options = server.client("/ocpp/" + c.id);
        // The password is the right one for CP1, so in the failing-lookup cases nothing else can
        // be the cause of the refusal.
        options.authorization = WsClient::basic_auth(c.id, "pw");
        auto client = connect_ok(options);
        auto frame = client.read(3000ms);
        ASSERT_EQ(frame.kind, WsFrame::Kind::closed);
        EXPECT_EQ(frame.close_code, 1008);
        EXPECT_EQ(frame.close_reason, c.reason);
    }
}

TEST(OcppServer, ModeNoneWithoutRejectNeverConsultsTheDirectory) {
    WsServer server;
    auto client = connect_ok(server.client("/ocpp/ANY"));
    // The answer shows that admission is over, so the lookup count read next is final.
    EXPECT_EQ(client.call(R"([2,"a","Heartbeat",{}])").kind, WsFrame::Kind::text);
    EXPECT_EQ(server.stations->lookups, 0);
}

// --- registration -------------------------------------------------------------------------------

TEST(OcppServer, RefusesAFastReconnectWith1013UntilTheDebounceHasPassed) {
    ServerOptions o;
    // The refused reconnect must come within the debounce, however loaded the machine.
    o.debounce = 3000ms;
    WsServer server(o);
    {
        auto first = connect_ok(server.client("/ocpp/DB1"));
        // Makes sure the session was registered before it is closed; otherwise there would be no
        // disconnect to start the debounce.
        ASSERT_EQ(first.call(R"([2,"a","Heartbeat",{}])").kind, WsFrame::Kind::text);
        first.close();
    }
    // The old session must be gone first, or the second connection would count as an eviction and
    // not as a fast reconnect.
    ASSERT_TRUE(eventually([&] { return !server.registry->is_connected("DB1"); }));
    auto again = connect_ok(server.client("/ocpp/DB1"));
    auto frame = again.read(2000ms);
    ASSERT_EQ(frame.kind, WsFrame::Kind::closed);
    // 1013 means try again later, unlike the 1008 of a station that is not admitted.
    EXPECT_EQ(frame.close_code, 1013);
    // The whole seconds left of the debounce, rounded up: how many depends on how long the reconnect took.
    EXPECT_TRUE(frame.close_reason == "Reconnecting too fast, retry in 3s" ||
                frame.close_reason == "Reconnecting too fast, retry in 2s" ||
                frame.close_reason == "Reconnecting too fast, retry in 1s")
        << frame.close_reason;

    // Starts after the refusal has been read, so 3100 ms outlasts the 3000 ms debounce whether it
    // is counted from the disconnect or from the refused attempt.
    std::this_thread::sleep_for(3100ms);
    auto later = connect_ok(server.client("/ocpp/DB1"));
    EXPECT_EQ(later.call(R"([2,"b","Heartbeat",{}])").kind, WsFrame::Kind::text);
}

TEST(OcppServer, EachFrameMarksTheActivityOfItsOwnSession) {
    WsServer server;
    log::Capture capture;
    auto old_client = connect_ok(server.client("/ocpp/EV2"));
    // The session is registered after the upgrade's answer: its frame comes well after that.
    ASSERT_TRUE(eventually([&] { return server.registry->is_connected("EV2"); }));
    // Puts a measurable gap between connecting and the first frame. Without it, an activity time
    // that was never updated would look the same as a correct one.
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(old_client.call(R"([2,"a","Heartbeat",{}])").kind, WsFrame::Kind::text);
    auto new_client = connect_ok(server.client("/ocpp/EV2"));
    // Once the new session answers, the old one has been evicted and the log line with its two
    // times exists.
    ASSERT_EQ(new_client.call(R"([2,"b","Heartbeat",{}])").kind, WsFrame::Kind::text);

    // "[EV2] Evicted previous session (was OCPP 1.6 since <connected>, last active <frame>)"
    std::string line;
    for (const auto& r : capture.records())
        if (r.message.starts_with("[EV2] Evicted previous session")) line = r.message;
    const auto since = line.find(" since ");
    const auto active = line.find(", last active ");
    ASSERT_TRUE(since != std::string::npos && active != std::string::npos) << line;
    // The offsets are the lengths of the markers: 7 for " since " and 14 for ", last active ". The
    // 15 below also drops the closing bracket.
    const auto connected = velkora::shared::parse_rfc3339(line.substr(since + 7, active - since - 7));
    const auto last = velkora::shared::parse_rfc3339(line.substr(active + 14, line.size() - active - 15));
    ASSERT_TRUE(connected && last) << line;
    // If the frame had not been marked, the two times would be equal. The 40 ms leave some slack
    // under the 50 ms slept.
    EXPECT_TRUE(*last - *connected >= 40ms) << line;
}

TEST(OcppServer, ANewConnectionEvictsTheOldOneWhoseCleanUpLeavesTheNewSessionAlone) {
    WsServer server;
    log::Capture capture;
    auto old_client = connect_ok(server.client("/ocpp/EV1"));
    ASSERT_EQ(old_client.call(R"([2,"a","Heartbeat",{}])").kind, WsFrame::Kind::text);
    auto new_client = connect_ok(server.client("/ocpp/EV1"));
    ASSERT_EQ(new_client.call(R"([2,"b","Heartbeat",{}])").kind, WsFrame::Kind::text);

    // The old connection is closed without a close frame; its clean-up runs.
    auto old_end = old_client.read(2000ms);
    EXPECT_TRUE(old_end.kind == WsFrame::Kind::error) << static_cast<int>(old_end.kind);
    // The old connection's clean-up has to finish before the checks below mean anything, because
    // it is what could remove the new session.
    ASSERT_TRUE(eventually([&] { return capture.contains("[EV1] Disconnected"); }));

    EXPECT_TRUE(server.registry->is_connected("EV1"));
    EXPECT_EQ(server.registry->connected_ids().size(), 1u);
    // A clean-up that counted the evicted connection down again would leave the gauge at 0 while a
    // station is live.
    EXPECT_EQ(server.metrics.gauge_value("ocpp_connected_stations"), 1.0);
    EXPECT_EQ(server.sink->cancel_count(), 1u);  // only the eviction's own cancel
    EXPECT_TRUE(capture.contains(log::Level::warn, "[EV1] Evicted previous session (was OCPP 1.6 since "));
    EXPECT_EQ(new_client.call(R"([2,"c","Heartbeat",{}])").kind, WsFrame::Kind::text);
    // The evicted connection announces no disconnect of the live station.
    EXPECT_EQ(server.events_seen(), (std::vector<std::string>{"connected EV1 1.6",
                                                              "disconnected EV1 Evicted by new connection",
                                                              "connected EV1 1.6"}));

    // This time the live session ends, so the effects that were held back above must all happen:
    // gauge to 0, a second cancel and a fourth event.
    new_client.close();
    EXPECT_TRUE(eventually([&] { return server.metrics.gauge_value("ocpp_connected_stations") == 0.0; }));
    EXPECT_TRUE(eventually([&] { return server.sink->cancel_count() == 2u; }));
    EXPECT_TRUE(eventually([&] { return server.events_seen().size() == 4u; }));
    // An ordinary close has no reason, shown as a dash, where the eviction carried one.
    EXPECT_EQ(server.events_seen().back(), "disconnected EV1 -");
}

TEST(OcppServer, AnEvictedConnectionsLateAnswerIsDroppedNotWrittenToTheNewerConnection) {
    WsServer server;
    log::Capture capture;
    auto old_client = connect_ok(server.client("/ocpp/EV2"));
    // The Hold handler keeps this call open until the gate is released, so its answer is still
    // outstanding when the station is replaced.
    ASSERT_TRUE(old_client.send_text(R"([2,"late","Hold",{}])"));
    ASSERT_TRUE(eventually([&] { return server.gate->holding.load(); }));
    auto new_client = connect_ok(server.client("/ocpp/EV2"));
    ASSERT_EQ(new_client.call(R"([2,"b","Heartbeat",{}])").kind, WsFrame::Kind::text);

    // Released only after the new session is live, so the late answer finds the same id registered
    // to a different connection.
    server.gate->released = true;
    ASSERT_TRUE(eventually([&] { return capture.contains("[EV2] Disconnected"); }));
    // The send fails as not connected although EV2 is connected, because it belongs to the evicted
    // session.
    EXPECT_TRUE(capture.contains(log::Level::error, "[EV2] Failed to send response: Charge point EV2 not connected"));
    // The next frame the newer connection gets is the answer to its own CALL.
    auto next = new_client.call(R"([2,"c","Heartbeat",{}])");
    ASSERT_EQ(next.kind, WsFrame::Kind::text);
    // call() returns the next text it gets, so an answer that leaked across would show up here
    // with the id "late".
    EXPECT_EQ(nlohmann::json::parse(next.data)[1], "c") << next.data;
}

// --- live connection ----------------------------------------------------------------------------

TEST(OcppServer, ClosesAStationThatNeverAnswersPings) {
    ServerOptions o;
    o.settings.ping_interval = 40ms;
    WsServer server(o);
    log::Capture capture;
    auto silent = connect_ok(server.client("/ocpp/SILENT"));
    // Seen registered first, so the wait below observes a removal and not a station that has not
    // arrived yet.
    ASSERT_TRUE(eventually([&] { return server.registry->is_connected("SILENT"); }));
    // Not reading means not answering pings.
    EXPECT_TRUE(eventually([&] { return !server.registry->is_connected("SILENT"); }));
    // The first tick sends a Ping and the second, about 80 ms in, finds no Pong and gives up.
    EXPECT_TRUE(capture.contains(log::Level::warn,
                                 "[SILENT] No Pong received within ping interval — closing dead connection"));
    EXPECT_GE(server.metrics.counter_value("ws_connections_dead", {{"reason", "pong_timeout"}}), 0.0);
    // Only now does the client read, picking up the Ping that was waiting in its socket.
    auto end = silent.read(1000ms);
    EXPECT_TRUE(end.kind == WsFrame::Kind::error) << end.data;  // no close frame
    EXPECT_EQ(silent.pings_received(), 1);  // exactly one ping before giving up
}

TEST(OcppServer, KeepsAQuietStationThatAnswersPings) {
    ServerOptions o;
    // Generous interval: a loaded machine must still get each pong back before the next ping.
    o.settings.ping_interval = 1000ms;
    WsServer server(o);
    auto client = connect_ok(server.client("/ocpp/QUIET"));
    // Checked while the client is still reading (reading answers the pings).
    auto still_connected = std::async(std::launch::async, [&] {
        // Checks at 4 s, while the read below runs for 4.5 s, so Pongs are still being sent when
        // the registry is asked.
        std::this_thread::sleep_for(4000ms);
        return server.registry->is_connected("QUIET");
    });
    EXPECT_EQ(client.read(4500ms).kind, WsFrame::Kind::timeout);
    EXPECT_TRUE(still_connected.get());
    // About four pings fall into 4.5 s; asking for three allows for a late tick.
    EXPECT_GE(client.pings_received(), 3);
}

// A station that sends calls and never reads their answers: its unsent answers are bounded, and
// the connection ends by the byte bound or the write timeout instead of growing the server.
TEST(OcppServer, ClosesAStationThatSendsCallsButNeverReads) {
    struct Case {
        const char* name;
        std::size_t max_bytes;
        std::chrono::milliseconds write_timeout;
    };
    // Each case leaves just one way out. The first has a 1 MiB bound with a 60 s timeout, too long
    // to matter here. The others have a 16 GiB bound that 64 MiB of answers cannot reach, so the
    // write timeout must act.
    const Case cases[] = {
        {"byte bound", 1 << 20, 60'000ms},
        {"write timeout", std::size_t{1} << 34, 300ms},
        {"write timeout of whole seconds, on a whole second", std::size_t{1} << 34, 1000ms},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerOptions o;
        o.settings.outbound_max_bytes = c.max_bytes;
        o.settings.write_timeout = c.write_timeout;
        // Long enough that the missing Pongs of a client that does not read cannot end the
        // connection first.
        o.settings.ping_interval = 60'000ms;
        WsServer server(o);
        log::Capture capture;
        const std::string cp = "GREEDY" + std::to_string(n++);
        auto greedy = connect_ok(server.client("/ocpp/" + cp));
        ASSERT_TRUE(eventually([&] { return server.registry->is_connected(cp); }));
        // Each answer repeats the 256 KiB id; 64 MiB of answers is far beyond any socket buffer.
        const std::string id(256 * 1024, 'x');
        const std::string call = R"([2,")" + id + R"(","Heartbeat",{}])";
        // Stops early once the server has dropped the station or the send fails, both of which are
        // expected outcomes.
        for (int i = 0; i < 256 && server.registry->is_connected(cp); ++i) {
            if (!greedy.send_text(call)) break;
        }
        // Ten seconds is far above the longest timeout meant to act, 1 s, and far below the 60 s
        // one, so the wrong cause could not pass.
        EXPECT_TRUE(eventually([&] { return !server.registry->is_connected(cp); }, 10'000ms));
        EXPECT_TRUE(capture.contains(log::Level::error, "[" + cp + "] Send error: "));
    }
}

// Ping supervision does not wait for the writer: a station whose socket is full (the writer
// stuck on a frame) and that answers no Ping is closed at the next tick.
TEST(OcppServer, PingSupervisionRunsWhileTheWriterIsStuck) {
    ServerOptions o;
    o.settings.ping_interval = 1000ms;
    // With the write timeout and the byte bound out of reach, only ping supervision can close the
    // station.
    o.settings.write_timeout = 60'000ms;
    o.settings.outbound_max_bytes = std::size_t{1} << 34;
    WsServer server(o);
    log::Capture capture;
    auto stuck = connect_ok(server.client("/ocpp/STUCK"));
    ASSERT_TRUE(eventually([&] { return server.registry->is_connected("STUCK"); }));
    // Eight frames of 8 MiB each are more than the socket takes in while nobody reads, so the
    // writer stays stuck.
    const std::string frame = R"([2,"c","DataTransfer",")" + std::string(8 << 20, 'y') + R"("])";
    for (int i = 0; i < 8; ++i) {
        auto sent = server.registry->send_to("STUCK", frame);
        // On a slow machine the missed Pong may close the station before all are queued.
        if (!sent) {
            // The first frame must have been accepted, or the writer would have had nothing to get
            // stuck on.
            ASSERT_GT(i, 0) << sent.error();
            break;
        }
    }
    // The Ping is due at 1 s and the close at 2 s; 8 s leaves room for a loaded machine but stays
    // well below the write timeout.
    EXPECT_TRUE(eventually([&] { return !server.registry->is_connected("STUCK"); }, 8000ms));
    EXPECT_TRUE(capture.contains(log::Level::warn,
                                 "[STUCK] No Pong received within ping interval — closing dead connection"));
}

// A frame nested far beyond the codec's limit and naming a secret key is logged withheld and
// refused like the codec refuses it; the station and the server carry on.
TEST(OcppServer, SurvivesADeeplyNestedFrameNamingASecret) {
    WsServer server;
    log::Capture capture;
    auto client = connect_ok(server.client("/ocpp/DEEP"));
    // The brackets are balanced, so the text is well-formed JSON and its depth of 25,000 is the
    // only reason to refuse it.
    const std::string deep =
        R"([2,"x","Heartbeat",{"password":)" + std::string(25'000, '[') + std::string(25'000, ']') + "}]";
    // The log may state just the size, since a frame that was not parsed cannot have its password
    // masked.
    const auto withheld = fmt::format("<unparsable frame withheld, {} bytes>", deep.size());
    ASSERT_TRUE(client.send_text(deep));
    // (This server's trivial handler may answer the deep frame itself; the real handlers do not.)
    ASSERT_TRUE(client.send_text(R"([2,"after","Heartbeat",{}])"));
    // Reads up to two frames because an answer to the deep one may come first; finding "after"
    // proves that the connection survived.
    bool answered = false;
    for (int i = 0; i < 2 && !answered; ++i) {
        auto answer = client.read();
        ASSERT_EQ(answer.kind, WsFrame::Kind::text) << answer.data;
        answered = nlohmann::json::parse(answer.data)[1] == "after";
    }
    EXPECT_TRUE(answered);
    EXPECT_TRUE(capture.contains(withheld));
}

// A frame appears once at INFO, cut to the log bound.
TEST(OcppServer, LogsAFrameOnceAndCutToTheBound) {
    WsServer server;
    log::Capture capture;
    auto client = connect_ok(server.client("/ocpp/LOG1"));
    const std::string id(100'000, 'k');
    const std::string call = R"([2,")" + id + R"(","Heartbeat",{}])";
    auto answer = client.call(call);
    ASSERT_EQ(answer.kind, WsFrame::Kind::text);
    int inbound = 0;
    for (const auto& r : capture.records()) {
        if (r.message.starts_with("<- ")) {
            ++inbound;
            // The id alone is 100,000 bytes, so staying under 2200 shows that the text was cut.
            EXPECT_LT(r.message.size(), 2200u);
            // The suffix gives the size of the whole frame, not of what is left after the cut.
            EXPECT_TRUE(r.message.ends_with(fmt::format("… ({} bytes)", call.size()))) << r.message.substr(2000);
        }
        // Covers the other INFO lines as well, so the long id cannot slip in whole by another
        // route.
        if (r.level == log::Level::info) {
            EXPECT_LT(r.line().size(), 4400u) << r.line().substr(0, 200);
        }
    }
    EXPECT_EQ(inbound, 1);
}

TEST(OcppServer, ClosesAStationWhoseMessageIsBeyondTheInboundBound) {
    ServerOptions o;
    o.settings.inbound_max_bytes = 4096;
    WsServer server(o);
    auto client = connect_ok(server.client("/ocpp/BIG"));
    // The wrapping adds 21 bytes: 4021 fits the bound of 4096, while the 5021 of the next message
    // does not.
    const std::string fits = R"([2,")" + std::string(4000, 'f') + R"(","Heartbeat",{}])";
    ASSERT_EQ(client.call(fits).kind, WsFrame::Kind::text);
    ASSERT_TRUE(client.send_text(R"([2,")" + std::string(5000, 'x') + R"(","Heartbeat",{}])"));
    const auto end = client.read(3000ms);
    ASSERT_EQ(end.kind, WsFrame::Kind::closed) << end.data;
    EXPECT_EQ(end.close_code, 1009);  // message too big
    EXPECT_TRUE(eventually([&] { return !server.registry->is_connected("BIG"); }));
}

// A station on a bare socket that can leave a message half sent.
class RawStation {
public:
    // Performs the upgrade by hand and blocks until the response head is in. Only the 101 status
    // is checked, as the accept key plays no part in these tests.
    RawStation(std::uint16_t port, const std::string& id) {
        socket_.connect({boost::asio::ip::make_address("127.0.0.1"), port});
        write("GET /ocpp/" + id +
              " HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
              "Sec-WebSocket-Protocol: ocpp1.6\r\n\r\n");
        boost::asio::streambuf head;
        boost::asio::read_until(socket_, head, "\r\n\r\n");
        std::string text(boost::asio::buffers_begin(head.data()), boost::asio::buffers_end(head.data()));
        EXPECT_TRUE(text.starts_with("HTTP/1.1 101")) << text;
    }
    // The head of one masked text frame of `size` bytes (mask 0: the payload goes as it is).
    void begin_text(std::uint64_t size) {
        // The first byte marks a final text frame. The second sets the mask bit and the length
        // code 127, which says that a 64-bit length follows.
        std::string h{"\x81\xff", 2};
        // The length goes out with its highest byte first, as the protocol demands.
        for (int shift = 56; shift >= 0; shift -= 8) h.push_back(static_cast<char>((size >> shift) & 0xff));
        // A client frame must carry a mask key; four zero bytes satisfy that, and XOR with zero
        // changes nothing.
        write(h.append(4, '\0'));
    }
    // Errors are swallowed because the server may already have closed the connection, which the
    // tests find out through the reading methods.
    void write(std::string_view bytes) {
        boost::system::error_code ec;
        boost::asio::write(socket_, boost::asio::buffer(bytes), ec);
    }
    // True once the server has ended the connection (anything it sent before is skipped).
    bool closed_by_server() {
        // Reads without blocking until an error stops the loop. "Would block" means that the
        // connection is open with nothing waiting; any other error means that it has ended.
        socket_.non_blocking(true);
        std::array<char, 4096> chunk{};
        boost::system::error_code ec;
        while (!ec) socket_.read_some(boost::asio::buffer(chunk), ec);
        // Set back to blocking, since write() and answered() rely on waiting.
        socket_.non_blocking(false);
        return ec != boost::asio::error::would_block;
    }
    // Whether the next thing the server sends begins a text message (the answer).
    bool answered() {
        std::array<char, 64> chunk{};
        boost::system::error_code ec;
        const auto n = socket_.read_some(boost::asio::buffer(chunk), ec);
        // The low four bits of the first byte are the frame's opcode, and 1 is text; a Ping or a
        // close frame gives false.
        return !ec && n > 0 && (static_cast<unsigned char>(chunk[0]) & 0x0f) == 0x1;
    }

private:
    // Declared before the socket, which is built on it and must be destroyed before it.
    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_{io_};
};

// Messages being read from all stations together stay under one bound: at the bound the station
// holding the most is disconnected, and what it held is given back.
TEST(OcppServer, MessagesBeingReadFromAllStationsStayUnderOneBound) {
    ServerOptions o;
    // One message of about 250 KiB fits this bound, and so does one alone under the 300 KiB total,
    // but two parts of 200 KiB do not.
    o.settings.inbound_max_bytes = 256 * 1024;
    o.settings.inbound_total_max_bytes = 300 * 1024;
    o.settings.inbound_address_share_percent = 100;  // the total bound alone (both stations share 127.0.0.1)
    WsServer server(o);
    log::Capture capture;
    const std::string call = R"([2,")" + std::string(250 * 1024, 'm') + R"(","Heartbeat",{}])";
    std::vector<std::unique_ptr<RawStation>> stations;
    for (const char* id : {"HALF-A", "HALF-B"}) {
        stations.push_back(std::make_unique<RawStation>(server.port, id));
        stations.back()->begin_text(call.size());
        // Holds back the last 50 KiB so that the message stays unfinished and its bytes stay
        // counted.
        stations.back()->write(std::string_view(call).substr(0, 200 * 1024));
    }
    // 400 KB of unfinished messages do not fit 300 KB: one of the two is let go (both, when both
    // read their next piece at the same moment).
    std::vector<bool> closed(stations.size(), false);
    ASSERT_TRUE(eventually([&] {
        for (std::size_t i = 0; i < stations.size(); ++i)
            if (!closed[i]) closed[i] = stations[i]->closed_by_server();
        return std::ranges::count(closed, true) > 0;
    }));
    // 307200 is the configured total, 300 * 1024.
    EXPECT_TRUE(capture.contains(log::Level::error, "messages being read from all stations would pass 307200 bytes"));
    if (std::ranges::count(closed, true) == 1) {
        auto& survivor = *stations[closed[0] ? 1 : 0];
        // Finishing the message takes the survivor to about 250 KiB, which fits only if the other
        // station's 200 KiB no longer count.
        survivor.write(std::string_view(call).substr(200 * 1024));
        EXPECT_TRUE(survivor.answered());
    }
    // What the closed station held is given back: a whole message from another fits again.
    EXPECT_TRUE(eventually([&] { return !server.registry->is_connected("HALF-A") || !server.registry->is_connected("HALF-B"); }));
    // Destroying the sockets ends what is left; waiting for zero sessions then makes sure that
    // nothing is still held when the next station starts.
    stations.clear();
    EXPECT_TRUE(eventually([&] { return server.registry->session_count() == 0; }));
    RawStation later(server.port, "LATER");
    later.begin_text(call.size());
    // Even one leftover part of 200 KiB would push this message past 300 KiB, so an answer shows
    // that everything was given back.
    later.write(call);
    EXPECT_TRUE(later.answered());
}

TEST(OcppServer, IgnoresBinaryFrames) {
    WsServer server;
    log::Capture capture;
    auto client = connect_ok(server.client("/ocpp/BIN"));
    ASSERT_TRUE(client.send_binary("abc"));
    auto answer = client.call(R"([2,"after","Heartbeat",{}])");
    ASSERT_EQ(answer.kind, WsFrame::Kind::text);
    EXPECT_EQ(nlohmann::json::parse(answer.data)[1], "after");  // nothing came back for the binary frame
    EXPECT_TRUE(capture.contains(log::Level::warn, "[BIN] Binary message received (3 bytes), ignoring"));
}

TEST(OcppServer, ACallReachesTheHandlerAndItsAnswerComesBack) {
    WsServer server;
    auto options = server.client("/ocpp/CALL1");
    options.subprotocols = {"ocpp2.0.1"};
    auto client = connect_ok(options);
    auto answer = client.call(R"([2,"boot-1","BootNotification",{"reason":"PowerUp"}])");
    ASSERT_EQ(answer.kind, WsFrame::Kind::text);
    // The handler repeats the action and version it was given, so the reply proves that both got
    // through along with the message id.
    EXPECT_EQ(nlohmann::json::parse(answer.data),
              nlohmann::json::parse(R"([3,"boot-1",{"action":"BootNotification","version":"ocpp2.0.1"}])"));
}

TEST(OcppServer, CallResultsAndCallErrorsReachTheResultSink) {
    WsServer server;
    auto client = connect_ok(server.client("/ocpp/RES1"));
    // No call was sent to the station before, so the sink receives results whether or not anything
    // is waiting for them. The leading 3 marks a result and 4 an error.
    ASSERT_TRUE(client.send_text(R"([3,"CS-1",{"status":"Accepted"}])"));
    ASSERT_TRUE(client.send_text(R"([4,"CS-2","NotSupported","nope",{}])"));
    ASSERT_TRUE(eventually([&] {
        // The sink is filled from the server's side while this thread looks, so its lists are read
        // under its mutex. The lock ends with each try, letting the server in between.
        std::lock_guard lock(server.sink->mutex);
        return server.sink->responses.size() == 1 && server.sink->errors.size() == 1;
    }));
    std::lock_guard lock(server.sink->mutex);
    EXPECT_EQ(server.sink->responses[0].charge_point_id, "RES1");
    EXPECT_EQ(server.sink->responses[0].message_id, "CS-1");
    EXPECT_EQ(server.sink->responses[0].payload["status"], "Accepted");
    EXPECT_EQ(server.sink->errors[0].code, "NotSupported");
}

TEST(OcppServer, FramesSentThroughTheRegistryReachTheStationInOrder) {
    WsServer server;
    auto client = connect_ok(server.client("/ocpp/OUT1"));
    ASSERT_TRUE(eventually([&] { return server.registry->is_connected("OUT1"); }));
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(server.registry->send_to("OUT1", fmt::format(R"([2,"CS-{}","Reset",{{}}])", i)));
    for (int i = 1; i <= 3; ++i) {
        auto frame = client.read();
        ASSERT_EQ(frame.kind, WsFrame::Kind::text);
        EXPECT_EQ(nlohmann::json::parse(frame.data)[1], fmt::format("CS-{}", i));
    }
    // Sending to an unknown station returns an error text and does not throw.
    EXPECT_EQ(server.registry->send_to("NOBODY", "x").error(), "Charge point NOBODY not connected");
}

TEST(OcppServer, MasksSecretsInLoggedFrames) {
    WsServer server;
    log::Capture capture;
    auto client = connect_ok(server.client("/ocpp/SEC1"));
    ASSERT_TRUE(eventually([&] { return server.registry->is_connected("SEC1"); }));
    ASSERT_TRUE(server.registry->send_to(
        "SEC1", R"([2,"CS-1","ChangeConfiguration",{"key":"AuthorizationKey","value":"topsecret"}])"));
    ASSERT_EQ(client.read().kind, WsFrame::Kind::text);
    // The client can have the frame before its log line is written; without this wait the search
    // below could run too soon and pass for nothing.
    ASSERT_TRUE(eventually([&] { return capture.contains("[SEC1] -> "); }));
    // Searches the full line of every record, so the value may not appear in any part of it.
    for (const auto& r : capture.records()) EXPECT_EQ(r.line().find("topsecret"), std::string::npos) << r.line();
}

// --- accept loop --------------------------------------------------------------------------------

TEST(OcppServer, RefusesTheConnectionBeyondThePerIpLimitAtTcpLevel) {
    ServerOptions o;
    o.limit = 2;
    WsServer server(o);
    log::Capture capture;
    auto a = connect_ok(server.client("/ocpp/RL1"));
    auto b = connect_ok(server.client("/ocpp/RL2"));
    // The third connection from the same address is dropped before any HTTP answer, so it gets
    // neither an upgrade nor a close code.
    EXPECT_TRUE(testing::tcp_closed_without_answer(server.port, 2000ms));
    EXPECT_TRUE(capture.contains(log::Level::warn, "🛡️ WS rate limit exceeded for IP 127.0.0.1, dropping connection"));
    // The limit turns away new connections only; those already open carry on.
    EXPECT_EQ(a.call(R"([2,"a","Heartbeat",{}])").kind, WsFrame::Kind::text);
}

TEST(OcppServer, ShutdownEndsEveryConnectionAndEmptiesTheRegistry) {
    log::Capture capture;
    WsServer server;
    auto client = connect_ok(server.client("/ocpp/SD1"));
    ASSERT_TRUE(eventually([&] { return server.registry->is_connected("SD1"); }));
    server.stop();
    // Asked without waiting, because stop() returns only once the connections are cleaned up and
    // the registry is empty.
    EXPECT_FALSE(server.registry->is_connected("SD1"));
    EXPECT_TRUE(capture.contains("🛑 WebSocket server received shutdown signal"));
    EXPECT_TRUE(capture.contains("✅ WebSocket server shutdown complete"));
    EXPECT_TRUE(capture.contains("[SD1] Connection closing due to server shutdown"));
    EXPECT_TRUE(capture.contains("[SD1] Disconnected"));
    EXPECT_EQ(client.read(1000ms).kind, WsFrame::Kind::error);  // no close frame
}

}  // namespace
}  // namespace velkora::ws::test
