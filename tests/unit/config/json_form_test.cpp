/*
 * Pins the JSON form of the configuration in both directions: the exact text written, the records
 * read back, and the wording of each kind of failure. The expected default text is built by
 * walking the same field schema over the default record, and a few literal fragments guard against
 * that walk and the writer being wrong in the same way. Reading goes through two helpers, one for
 * text that must load and one for text that must fail. Conversion failures carry no position here,
 * whereas text that is not JSON is reported with line and column.
 */
#include "config/app_config.hpp"
#include "config/detail/schema.hpp"
#include "default_value_text.hpp"
#include "shared/json/value.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace velkora::config;
namespace json = velkora::shared::json;

namespace {

// EXPECT_FALSE does not stop the function, so a text that unexpectedly loads returns an empty
// string instead of asking a successful result for its error.
std::string read_json_error(std::string_view text) {
    auto c = AppConfig::deserialize(text);
    EXPECT_FALSE(c.has_value()) << text;
    return c ? std::string() : c.error();
}

// On failure the test is already marked as failed and a default record is returned, so the
// caller's comparisons can still run.
AppConfig read_json_ok(std::string_view text) {
    auto c = AppConfig::deserialize(text);
    EXPECT_TRUE(c.has_value()) << text << " -> " << (c ? "" : c.error());
    return c ? *c : AppConfig{};
}

// Every member in the schema's order, sections as nested objects.
template <detail::Section R>
std::string json_text(const R& record) {
    std::string out;
    detail::for_each_field<R>([&](const auto& field) {
        using M = std::remove_cvref_t<decltype(record.*(field.member))>;
        // The text is empty only before the first field, so that field opens the brace and later
        // ones add a comma. The closing brace is added once, after the loop.
        out += (out.empty() ? "{\"" : ",\"") + std::string(field.name) + "\":";
        if constexpr (detail::Section<M>) {
            // A nested section is rendered by the same function, so its braces come from the
            // recursive call.
            out += json_text(record.*(field.member));
        } else {
            // Lists are joined with a bare comma because this form has no spaces; the TOML tests
            // pass a comma and a blank to the same helper.
            out += form_text::value_text(record.*(field.member), ",");
        }
    });
    return out + "}";
}

std::string expected_default_text() { return json_text(AppConfig::defaults()); }

}  // namespace

TEST(ConfigJson, DefaultsAreWrittenCompactInDeclarationOrder) {
    const std::string text = AppConfig::defaults().serialize();
    EXPECT_EQ(text, expected_default_text());
    // The form of each kind of value, and where the text begins.
    EXPECT_EQ(text.rfind(R"({"server":{"api_host":"0.0.0.0","api_port":8080,)", 0), 0u);
    for (const char* part : {R"("database":{"driver":"sqlite","sqlite":{"path":"./ocpp.db"})", R"("password":"",)",
                             R"("cors":{"allowed_origins":["*"]})", R"("reject_unknown_charge_points":false})"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part;
    }
}

TEST(ConfigJson, RoundTripsAnyRecord) {
    AppConfig c;
    c.server.heartbeat_interval = -5;
    // The extremes of the 64-bit fields would lose digits if numbers passed through a double on
    // the way out or back.
    c.server.shutdown_timeout = UINT64_MAX;
    c.admin.password = "q\"b\\s/\t\r\n\x1b\x01 пароль 🔑";
    c.database.driver = DbType::postgres;
    c.security.jwt_expiration_hours = INT64_MIN;
    // The default list is ["*"], so an empty list must be written as [] and not left out;
    // otherwise reading would bring the default back.
    c.cors.allowed_origins = {};
    c.ws_auth.reject_unknown_charge_points = true;
    const std::string text = c.serialize();
    // Quotes, backslashes and control characters are escaped, while the slash, the Cyrillic
    // letters and the emoji are written as they are.
    EXPECT_NE(text.find(R"("password":"q\"b\\s/\t\r\n\u001b\u0001 пароль 🔑")"), std::string::npos);
    EXPECT_NE(text.find(R"("allowed_origins":[])"), std::string::npos);
    EXPECT_EQ(read_json_ok(text), c);
    EXPECT_EQ(read_json_ok(AppConfig::defaults().serialize()), AppConfig::defaults());
}

TEST(ConfigJson, MissingMembersTakeDefaultsUnknownOnesAreIgnored) {
    AppConfig port8081;
    port8081.server.api_port = 8081;
    struct Case {
        const char* text;
        AppConfig expected;
    };
    // Names match by exact case, so API_PORT is an unknown member and is ignored even with a
    // value. When a member is repeated the later value wins: api_port 1 followed by 8081 gives
    // 8081.
    const Case cases[] = {
        {"{}", AppConfig{}},
        {R"({"server":{},"database":{"sqlite":{},"postgres":{},"pool":{}}})", AppConfig{}},
        {R"({"server":{"api_port":8081}})", port8081},
        {R"({"server":{"API_PORT":1,"api_port":8081,"extra":null},"nonsense":[1,{"a":null}]})", port8081},
        {R"({"server":{"api_port":1,"api_port":8081}})", port8081},
        {R"({"database":{"driver":{"postgres":null}}})",
         [] {
             // A driver may also be given as an object whose single key names the variant and
             // whose value is null.
             AppConfig c;
             c.database.driver = DbType::postgres;
             return c;
         }()},
    };
    for (const auto& c : cases) EXPECT_EQ(read_json_ok(c.text), c.expected) << c.text;
    // Values at the very edge of a type must load: 65535 is the largest u16 and
    // 18446744073709551615 the largest u64.
    EXPECT_EQ(read_json_ok(R"({"server":{"api_port":65535}})").server.api_port, 65535);
    EXPECT_EQ(read_json_ok(R"({"server":{"heartbeat_interval":-5}})").server.heartbeat_interval, -5);
    EXPECT_EQ(read_json_ok(R"({"server":{"shutdown_timeout":18446744073709551615}})").server.shutdown_timeout,
              UINT64_MAX);
    EXPECT_EQ(read_json_ok(R"({"security":{"jwt_expiration_hours":-1}})").security.jwt_expiration_hours, -1);
    EXPECT_TRUE(read_json_ok(R"({"cors":{"allowed_origins":[]}})").cors.allowed_origins.empty());
}

TEST(ConfigJson, FailureTexts) {
    struct Case {
        const char* text;
        const char* error;
    };
    // A number that does not fit gives the bare text "invalid number", whether it is out of range
    // (65536 for u16), negative zero for an unsigned field, or written with a fraction or
    // exponent, even if its value is whole as in 1e2. A value of another JSON type is named
    // together with the expected type. Variant names must match exactly, including case and
    // blanks.
    const Case cases[] = {
        {R"({"server":{"api_port":65536}})", "invalid number"},
        {R"({"server":{"api_port":-1}})", "invalid number"},
        {R"({"server":{"api_port":-0}})", "invalid number"},
        {R"({"server":{"api_port":8080.0}})", "invalid number"},
        {R"({"server":{"api_port":8.08e3}})", "invalid number"},
        {R"({"server":{"heartbeat_interval":2147483648}})", "invalid number"},
        {R"({"server":{"shutdown_timeout":18446744073709551616}})", "invalid number"},
        {R"({"security":{"jwt_expiration_hours":1e2}})", "invalid number"},
        {R"({"server":{"api_port":"8080"}})", R"(invalid type: string "8080", expected u16)"},
        {R"({"server":{"heartbeat_interval":true}})", "invalid type: boolean `true`, expected i32"},
        {R"({"security":{"jwt_expiration_hours":null}})", "invalid type: null, expected i64"},
        {R"({"database":{"pool":{"max_connections":[]}}})", "invalid type: sequence, expected u32"},
        {R"({"ws_auth":{"reject_unknown_charge_points":"true"}})", R"(invalid type: string "true", expected a boolean)"},
        {R"({"ws_auth":{"reject_unknown_charge_points":1}})", "invalid type: number, expected a boolean"},
        {R"({"cors":{"allowed_origins":"*"}})", R"(invalid type: string "*", expected a sequence)"},
        {R"({"cors":{"allowed_origins":["a",1]}})", "invalid type: number, expected a string"},
        {R"({"database":{"driver":"Postgres"}})", "unknown variant `Postgres`, expected `sqlite` or `postgres`"},
        {R"({"database":{"driver":"postgresql"}})", "unknown variant `postgresql`, expected `sqlite` or `postgres`"},
        {R"({"database":{"driver":" sqlite"}})", "unknown variant ` sqlite`, expected `sqlite` or `postgres`"},
        {R"({"database":{"driver":1}})", "invalid type: number, expected string or map"},
        {R"({"database":{"driver":null}})", "invalid type: null, expected string or map"},
        {R"({"database":{"driver":["sqlite"]}})", "invalid type: sequence, expected string or map"},
        {R"({"database":{"driver":{}}})", "invalid value: map, expected map with a single key"},
        {R"({"database":{"driver":{"sqlite":null,"postgres":null}}})",
         "invalid value: map, expected map with a single key"},
        {R"({"database":{"driver":{"postgres":1}}})", "invalid type: number, expected unit variant"},
        {R"({"server":null})", "invalid type: null, expected struct ServerConfig"},
        {R"({"database":{"sqlite":"x"}})", R"(invalid type: string "x", expected struct SqliteConfig)"},
        {R"({"server":{"api_host":null}})", "invalid type: null, expected a string"},
        {R"("config")", R"(invalid type: string "config", expected struct AppConfig)"},
        {R"({"admin":{"password":"a\"b\\c\td\re\nf","email":5}})", "invalid type: number, expected a string"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_json_error(c.text), c.error) << c.text;
}

TEST(ConfigJson, FirstFailureInNameOrderWins) {
    // `admin` sorts before `server`, whatever order the page wrote them in.
    EXPECT_EQ(read_json_error(R"({"server":{"api_port":"x"},"admin":{"password":5}})"),
              "invalid type: number, expected a string");
    // The same order holds inside a section: api_host sorts before ws_port, so the complaint about
    // 5 is reported and not the one about "a".
    EXPECT_EQ(read_json_error(R"({"server":{"ws_port":"a","api_host":5}})"), "invalid type: number, expected a string");
}

TEST(ConfigJson, SectionReadersAndParsedValues) {
    auto v = json::parse(R"({"mode":"basic","reject_unknown_charge_points":true})");
    ASSERT_TRUE(v);
    auto ws = WsAuthConfig::deserialize(*v);
    ASSERT_TRUE(ws);
    // The extra parentheses keep the comma inside the braces from splitting the macro argument.
    EXPECT_EQ(*ws, (WsAuthConfig{"basic", true}));
    EXPECT_EQ(ServerConfig::deserialize(json::Value::string("s")).error(),
              R"(invalid type: string "s", expected struct ServerConfig)");
    EXPECT_EQ(AppConfig::deserialize(json::Value::array({})).error(), "invalid type: sequence, expected struct AppConfig");

    // Text that is not JSON at all fails with the parser's message and place.
    EXPECT_EQ(read_json_error(R"({"server":)"), "EOF while parsing a value at line 1 column 11");
}
