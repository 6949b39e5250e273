// Pure rules of the WebSocket layer: negotiation, handshake, Basic credentials, rate limit,
// secret masking and frame ids.
#include "interfaces/ws/frame_text.hpp"
#include "interfaces/ws/handshake.hpp"
#include "interfaces/ws/negotiator.hpp"
#include "interfaces/ws/rate_limiter.hpp"
#include "interfaces/ws/station_auth.hpp"
#include "server/rest_services.hpp"
#include "shared/logging/log.hpp"
#include "shared/ocpp/frame.hpp"
#include "shared/ocpp/mask_secrets.hpp"

#include <gtest/gtest.h>

#include <crypt.h>

namespace velkora::ws {
namespace {

using domain::OcppVersion;
using namespace std::chrono_literals;

// Both versions are registered here, so a header naming either can be accepted. The negotiation
// and handshake cases share this one object, and because it is const no test can change it for
// another.
const ProtocolNegotiator kBoth({OcppVersion::V201, OcppVersion::V16});

// The registered order decides, not the order in the header: "ocpp1.6, ocpp2.0.1" names 1.6 first
// and still gives V201. Each item is trimmed, including the tab and the UTF-8 no-break space (C2
// A0), and empty items between commas are skipped. What remains must equal a registered name
// exactly, so other case, a ";q=1" suffix or a near version such as 2.0 yields no value.
TEST(Negotiator, PicksTheNewestRegisteredVersionAmongTheOfferedNames) {
    const std::vector<std::pair<std::string, std::optional<OcppVersion>>> cases = {
        {"ocpp1.6, ocpp2.0.1", OcppVersion::V201}, {"ocpp2.0.1", OcppVersion::V201},
        {" ocpp1.6 ", OcppVersion::V16},          {",,ocpp1.6,", OcppVersion::V16},
        {"\tocpp1.6\xC2\xA0", OcppVersion::V16},  {"OCPP1.6", std::nullopt},
        {"ocpp2.0", std::nullopt},                {"ocpp2.1", std::nullopt},
        {"ocpp1.6;q=1", std::nullopt},            {"", std::nullopt},
    };
    for (const auto& [header, expected] : cases) EXPECT_EQ(kBoth.negotiate(header), expected) << header;
}

// A maker that builds nothing: only the registration is under test.
std::shared_ptr<app::OcppMessageHandler> no_handler(const std::string&) { return nullptr; }

TEST(ProtocolAdapters, ListsVersionsNewestFirstAndReplacesARegistration) {
    // 1.6 is registered before 2.0.1, so the newest-first list below cannot simply be the order of
    // registration.
    ProtocolAdapters adapters;
    adapters.register_factory(OcppVersion::V16, &no_handler);
    adapters.register_factory(OcppVersion::V201, &no_handler);
    // A second registration for 1.6 takes the place of the first; if it were added instead, the
    // version list would hold three entries rather than two.
    adapters.register_factory(OcppVersion::V16, &no_handler);
    EXPECT_EQ(adapters.build_negotiator().versions(), (std::vector{OcppVersion::V201, OcppVersion::V16}));
    // No maker was registered for V21, and asking for it gives a null adapter rather than an
    // exception, so a caller has to test the result.
    EXPECT_EQ(adapters.create_adapter(OcppVersion::V21, "CP"), nullptr);
}

// Empty segments collapse, and a leading "ocpp" is dropped when something follows it; the rest,
// slashes included, is the id, as in "site/CP001". Without that prefix only a single segment is
// accepted, so "/site/CP001" and "/OCPP/CP001" give none. Note the trailing slash: "/ocpp" is
// itself read as an id, while "/ocpp/" is a prefix with no id after it.
TEST(Handshake, ExtractsTheChargePointIdFromThePath) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"/ocpp/CP001", "CP001"},       {"//ocpp//CP001", "CP001"}, {"/ocpp/site/CP001", "site/CP001"},
        {"/CP001", "CP001"},            {"/ocpp", "ocpp"},          {"/ocpp/", std::nullopt},
        {"/", std::nullopt},            {"/site/CP001", std::nullopt}, {"/OCPP/CP001", std::nullopt},
    };
    for (const auto& [path, id] : cases) EXPECT_EQ(extract_charge_point_id(path), id) << path;
    // The query, and below it the scheme and host, have to go before the id is extracted, or they
    // would end up as part of the path segments.
    EXPECT_EQ(request_path("/ocpp/CP1?x=1"), "/ocpp/CP1");
    EXPECT_EQ(request_path("ws://host:9000/ocpp/CP1"), "/ocpp/CP1");
}

TEST(Handshake, NegotiatesCapturesAuthorizationAndFallsBack) {
    log::Capture capture;
    // The path "/ocpp/" holds no id, so one is built from the port argument: 51234 gives
    // "CP_51234". The connection is therefore not refused for want of an id.
    auto out = evaluate_handshake({"/ocpp/", "ocpp1.6, ocpp2.0.1", "Bearer x"}, "127.0.0.1:51234", 51234, kBoth);
    EXPECT_EQ(out.charge_point_id, "CP_51234");
    EXPECT_EQ(out.version, OcppVersion::V201);
    EXPECT_EQ(out.accepted_subprotocol, "ocpp2.0.1");
    // The handshake does not judge the scheme: a Bearer value is handed on as received, and
    // decoding credentials is a separate step.
    EXPECT_EQ(out.authorization, "Bearer x");
    EXPECT_TRUE(capture.contains("OCPP 2.0.1 subprotocol accepted"));
    EXPECT_TRUE(capture.contains("WebSocket handshake from: 127.0.0.1:51234, path: /ocpp/"));

    // An unreadable header counts as absent: OCPP 1.6 without a warning, no authorization.
    log::Capture quiet;
    // The control byte 0x01 spoils the first header and the non-ASCII bytes spoil the second. The
    // result object is reused, so the values left from the first handshake must all be replaced,
    // including the earlier "Bearer x".
    out = evaluate_handshake({"/CP2", "ocpp2.0.1\x01", "Basic \xC3\xA9"}, "p", 1, kBoth);
    EXPECT_EQ(out.version, OcppVersion::V16);
    // A version reached by fallback is not reported as an accepted subprotocol, so version and
    // accepted_subprotocol have to be read separately: here one is set and the other empty.
    EXPECT_FALSE(out.accepted_subprotocol);
    EXPECT_FALSE(out.authorization);
    EXPECT_FALSE(quiet.contains(log::Level::warn, "No mutually supported"));

    // No registered version at all: no version, and only the first warning.
    log::Capture none;
    // The station offers a valid name, but an empty negotiator has nothing to match it with and no
    // version to fall back to, so callers must be ready for an empty version.
    out = evaluate_handshake({"/CP3", "ocpp1.6", std::nullopt}, "p", 1, ProtocolNegotiator({}));
    EXPECT_FALSE(out.version);
    EXPECT_TRUE(none.contains(log::Level::warn, "No mutually supported OCPP subprotocol, requested: ocpp1.6"));
    EXPECT_FALSE(none.contains("Falling back"));
}

// Only one base64 spelling per credential is accepted: missing padding, set unused bits or a "="
// in the middle refuse the header instead of being repaired. After decoding, the text must be
// UTF-8 and hold a ':'. User and password may each be empty, which is different from a refused
// header.
TEST(BasicAuth, DecodesOnlyCanonicalPaddedCredentials) {
    // An empty expected value means that the header must be refused; otherwise the pair holds the
    // user first and the password second.
    struct Case {
        std::string header;
        std::optional<std::pair<std::string, std::string>> expected;
    };
    const std::vector<Case> cases = {
        {"Basic Q1AxOnB3", std::pair{"CP1", "pw"}},
        {"Basic  Q1AxOnB3 ", std::pair{"CP1", "pw"}},            // white space trimmed
        {"Basic Q1AxOmE6Yg==", std::pair{"CP1", "a:b"}},        // only the first ':' separates
        {"Basic OnB3", std::pair{"", "pw"}},                    // empty user
        {"Basic Q1AxOg==", std::pair{"CP1", ""}},               // empty password
        {"Basic Q1AxOmE6Yg", std::nullopt},                     // padding missing
        {"Basic Q1AxOmE6Yh==", std::nullopt},                   // unused bits set
        {"basic Q1AxOnB3", std::nullopt},                       // scheme is case-sensitive
        {"Basic Q1Ax", std::nullopt},                           // no ':'
        {"Basic /w==", std::nullopt},                           // not UTF-8
        {"Basic", std::nullopt},
        {"Basic Q1=xOnB3", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = decode_basic_auth(c.header);
        // Presence is asserted, not just expected, because the comparisons below dereference
        // c.expected; a mismatch ends the test before an empty optional is read.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.header;
        if (got) {
            EXPECT_EQ(got->username, c.expected->first) << c.header;
            EXPECT_EQ(got->password, c.expected->second) << c.header;
        }
    }
}

// Station passwords are checked by the server's own scheme, and only whole: a password the
// scheme would read in part (past 72 bytes, or up to a NUL byte) matches nothing.
TEST(BasicAuth, TheServersSchemeChecksStationPasswordsWhole) {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    // Cost 4 is the lowest bcrypt accepts, 2^4 = 16 rounds, which keeps the several hashes of this
    // test quick. The null pointer with length 0 lets the library draw the random salt bytes
    // itself.
    ASSERT_NE(crypt_gensalt_rn("$2b$", 4, nullptr, 0, salt, sizeof salt), nullptr);
    // This hashes with the raw library call, which stops at a NUL byte and, for bcrypt, after 72
    // bytes. It has no check for whole passwords, so the refusals below must come from
    // matches_whole.
    auto hash_of = [&](const std::string& password) {
        // The library keeps its work area and its result in this struct. It must start zeroed, and
        // the returned text must be copied into a string before the struct goes out of scope.
        crypt_data data{};
        return std::string(crypt_rn(password.c_str(), salt, &data, sizeof data));
    };
    const auto scheme = server::password_hashing();
    // 72 bytes is the longest password bcrypt reads in full, so it must still match; adding "zzzz"
    // would give the same hash if the excess were ignored.
    const std::string a72(72, 'a');
    const std::string word = hash_of("pass:word");
    const std::string long_hash = hash_of(a72);
    struct Case {
        std::string password, hash;
        bool matches;
    };
    // The explicit length 11 keeps the NUL and the "x" in the string (9 + 1 + 1); without it the
    // literal would end at "pass:word" and the row would test nothing new. Stored texts that are
    // no usable hash must simply fail to match. The last row checks that bytes above 0x7F, 14 of
    // them, hash and compare like others.
    const Case cases[] = {
        {"pass:word", word, true},
        {"pass:wor", word, false},
        {std::string("pass:word\0x", 11), word, false},  // never the prefix before a NUL byte
        {"pw", "plain-text", false},
        {"pw", "$6$saltsalt$abcdefghijklmnopqrstuvwxyz", false},
        {a72, long_hash, true},
        {a72 + "zzzz", long_hash, false},  // never the first 72 bytes of a longer one
        {"\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xE6\xBC\xA2\xE5\xAD\x97", hash_of("\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xE6\xBC\xA2\xE5\xAD\x97"), true},
    };
    for (const auto& c : cases) EXPECT_EQ(app::matches_whole(scheme, c.password, c.hash), c.matches) << c.password;
    EXPECT_FALSE(app::matches_whole(app::PasswordHashing{}, "pass:word", word));  // no scheme: nothing matches
}

// The window slides with each acceptance instead of restarting as a block. Times are passed in as
// offsets from t0, so a minute is covered without sleeping.
TEST(RateLimiter, CountsAcceptedConnectionsPerAddressOverTheWindow) {
    WsRateLimiter limiter(3, 60s);
    const auto t0 = WsRateLimiter::Clock::now();
    EXPECT_TRUE(limiter.check("10.0.0.1", t0));
    EXPECT_TRUE(limiter.check("10.0.0.1", t0 + 1s));
    EXPECT_TRUE(limiter.check("10.0.0.1", t0 + 2s));
    EXPECT_FALSE(limiter.check("10.0.0.1", t0 + 3s));
    EXPECT_TRUE(limiter.check("10.0.0.2", t0 + 3s));    // addresses counted apart
    EXPECT_FALSE(limiter.check("10.0.0.1", t0 + 59s));  // refusals are not counted...
    EXPECT_TRUE(limiter.check("10.0.0.1", t0 + 60s));   // ...so the oldest slot frees at 60 s
    // The window now holds the acceptances at 1, 2 and 60 s, which is three again. Only the one at
    // t0 had left it, since an entry exactly 60 s old no longer counts.
    EXPECT_FALSE(limiter.check("10.0.0.1", t0 + 60s));

    // A limit of zero refuses even the first connection; it does not mean unlimited.
    WsRateLimiter closed(0);
    EXPECT_FALSE(closed.check("10.0.0.1"));
}

TEST(RateLimiter, ForgetsAddressesWhoseConnectionsHaveAgedOut) {
    WsRateLimiter limiter(5, 60s);
    const auto t0 = WsRateLimiter::Clock::now();
    // Each address connects once, far below the limit of 5, so every check adds an address to be
    // tracked.
    for (int i = 0; i < 100; ++i) limiter.check("10.1.0." + std::to_string(i), t0);
    EXPECT_GE(limiter.tracked_addresses(), 100u);
    // A single check from an unrelated address clears out all hundred, whose entries are 61 s old
    // against a window of 60 s. Without this the table would grow with every address ever seen.
    limiter.check("10.2.0.1", t0 + 61s);
    EXPECT_EQ(limiter.tracked_addresses(), 1u);
}

// A secret is found in three ways: by the name in "key" next to "value", by the variable name next
// to "attributeValue", and by a member itself called "password", whatever the action. Names are
// compared without regard to case, as "authorizationkey" shows. Only the value changes, so the log
// still tells which setting was touched.
TEST(SecretMasking, MasksKnownSecretValuesAndLeavesOtherFramesAlone) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"([2,"1","ChangeConfiguration",{"key":"AuthorizationKey","value":"s3"}])",
         R"([2,"1","ChangeConfiguration",{"key":"AuthorizationKey","value":"***"}])"},
        {R"([3,"1",{"configurationKey":[{"key":"authorizationkey","readonly":false,"value":"s3"}]}])",
         R"([3,"1",{"configurationKey":[{"key":"authorizationkey","readonly":false,"value":"***"}]}])"},
        {R"([2,"1","SetVariables",{"setVariableData":[{"attributeValue":"s3","component":{"name":"SecurityCtrlr"},"variable":{"name":"BasicAuthPassword"}}]}])",
         R"([2,"1","SetVariables",{"setVariableData":[{"attributeValue":"***","component":{"name":"SecurityCtrlr"},"variable":{"name":"BasicAuthPassword"}}]}])"},
        {R"([2,"1","X",{"password":"s3","user":"u"}])", R"([2,"1","X",{"password":"***","user":"u"}])"},
        {R"([2,"1","Heartbeat",{}])", R"([2,"1","Heartbeat",{}])"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(shared::mask_secrets(in), out) << in;
    // Text that is no JSON has no members to search, so it is withheld whole and only its length
    // is given, here 20 bytes.
    EXPECT_EQ(shared::mask_secrets("not json password=s3"), "<unparsable frame withheld, 20 bytes>");
}

TEST(SecretMasking, OfAReadFrameMatchesTheMaskingOfItsText) {
    // The connection masks the tree it read once; the log line is the one the text would give.
    const std::vector<std::string> frames = {
        R"([2,"1","ChangeConfiguration",{"key":"AuthorizationKey","value":"s3"}])",
        R"([3,"1",{"configurationKey":[{"key":"AuthorizationKey","readonly":false,"value":"s3"}]}])",
        R"([2,"1","SetVariables",{"setVariableData":[{"attributeValue":"s3","component":{"name":"C"},"variable":{"name":"BasicAuthPassword"}}]}])",
        R"([4,"1","GenericError","password?",{"password":"s3"}])",
        R"([2, "1", "Heartbeat", {"b": 1, "a": 2.50}])",
        R"([2,"1","X",{"password":"s3","user":"u"}])",
        "not json password=s3",
    };
    for (const auto& text : frames) {
        // Reading does not fail on the last entry, which is no JSON; the frame still carries
        // enough for the log line to match the one made from the text.
        const auto frame = shared::InboundFrame::read(text);
        const auto shown = shared::frame_for_log(frame);
        EXPECT_EQ(shown, shared::frame_for_log(text)) << text;
        // Equality alone would also hold if both ways leaked the secret, so its absence is checked
        // separately.
        EXPECT_EQ(shown.find("s3"), std::string::npos) << shown;
    }
}

// A frame the log may show as it is must be exactly what masking and cutting would show.
TEST(SecretMasking, AFrameShownAsItIsIsWhatMaskingShows) {
    // This frame holds no secret, so its length alone must keep it from being shown as it is.
    const std::string long_frame = R"([2,"1","DataTransfer",{"data":")" + std::string(5000, 'x') + R"("}])";
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"([2,"1","Heartbeat",{}])", true},
        {R"([2, "1", "Heartbeat", {"b": 1, "a": 2.50}])", true},
        {R"([3,"1",{"currentTime":"2026-12-16T11:00:00.000Z"}])", true},
        {"not json at all", true},
        {R"([2,"1","ChangeConfiguration",{"key":"AuthorizationKey","value":"s3"}])", false},
        {R"([2,"1","X",{"PassWord":"s3"}])", false},
        {"not json password=s3", false},
        {long_frame, false},
    };
    for (const auto& [text, as_is] : cases) {
        EXPECT_EQ(shared::frame_shown_as_is(text), as_is) << text.substr(0, 80);
        // Only a true answer is a promise about the text, so rows answering false have nothing
        // more to compare.
        if (!as_is) continue;
        // Both ways must return the text byte for byte, so the spaces and the "2.50" of the second
        // row may not be normalised.
        EXPECT_EQ(shared::frame_for_log(text), text);
        EXPECT_EQ(shared::frame_for_log(shared::InboundFrame::read(text)), text);
    }
}

TEST(SecretMasking, IsBoundedLikeTheFrameCodec) {
    // The outer array and the object count as two levels, hence depth - 2 inner brackets: 127 is 1
    // + 1 + 125. The doubled brace is fmt's escape for a single one.
    const auto nested = [](int depth, std::string_view key) {
        return fmt::format(R"([2,"x","Heartbeat",{{"{}":)", key) + std::string(depth - 2, '[') +
               R"("s3")" + std::string(depth - 2, ']') + "}]";
    };
    // Within the limit the frame is read and shown as usual.
    const auto within = shared::mask_secrets(nested(127, "password"));
    EXPECT_TRUE(within.starts_with(R"([2,"x","Heartbeat",{"password":[[)")) << within.substr(0, 80);
    // The codec must accept the same depth as the masking, so 127 passes both and 128, the next
    // step, fails both.
    EXPECT_TRUE(shared::OcppFrame::parse(nested(127, "password")));
    // Beyond it (and far beyond it) the frame is withheld without being parsed or walked.
    for (int depth : {128, 25'000, 200'000}) {
        const auto text = nested(depth, "password");
        EXPECT_FALSE(shared::OcppFrame::parse(text));
        // The byte count is taken from the raw text, so it is known without parsing. Walking
        // 200,000 levels recursively could exhaust the stack.
        EXPECT_EQ(shared::mask_secrets(text), fmt::format("<unparsable frame withheld, {} bytes>", text.size()));
    }
}

TEST(SecretMasking, LoggedFramesAreCutAtACharacterBoundary) {
    EXPECT_EQ(shared::frame_for_log("[2,\"a\"]", 64), "[2,\"a\"]");
    EXPECT_EQ(shared::cut_for_log("abcdef", 3), "abc… (6 bytes)");
    // The text is 5 bytes and a limit of 3 falls between the two bytes of é, so the cut moves back
    // to 2. The literal is split because "\xA9f" would be read as one hex escape.
    EXPECT_EQ(shared::cut_for_log("ab\xC3\xA9" "f", 3), "ab… (5 bytes)");  // é is not split
    // In the raw text the secret takes bytes 25 to 30, inside the limit of 40, so cutting alone
    // would show it; masking has to come first.
    const auto cut = shared::frame_for_log(R"([2,"1","X",{"password":"s3cr3t","pad":")" + std::string(500, 'p') + "\"}]", 40);
    EXPECT_EQ(cut.find("s3cr3t"), std::string::npos);
    // "pad" now precedes "password": a masked frame is written anew from its parsed form with its
    // keys in another order, and is not the original text with a piece replaced.
    EXPECT_TRUE(cut.starts_with(R"([2,"1","X",{"pad":")")) << cut;
}

// A numeric id such as 17 is not turned into text, and a short array, an object or plain garbage
// gives no value instead of throwing.
TEST(FrameText, TakesTheMessageIdOnlyWhenItIsAString) {
    EXPECT_EQ(extract_ocpp_unique_id(R"([2,"hb-1","Heartbeat",{}])"), "hb-1");
    EXPECT_EQ(extract_ocpp_unique_id(R"([2,17,"Heartbeat",{}])"), std::nullopt);
    EXPECT_EQ(extract_ocpp_unique_id(R"([2])"), std::nullopt);
    EXPECT_EQ(extract_ocpp_unique_id(R"({"a":1})"), std::nullopt);
    EXPECT_EQ(extract_ocpp_unique_id("garbage"), std::nullopt);
}

}  // namespace
}  // namespace velkora::ws
