/*
 * Pins the TOML form of the configuration file: its header, the exact layout of the default
 * document, round trips, tolerance for missing or unknown keys, and error texts. The expected
 * document is generated by walking the field schema, with literal fragments as an independent
 * check on the layout. Reading and writing are tested against each other, but the range differs:
 * TOML integers are signed 64-bit, so a large unsigned value that the JSON form can hold fails to
 * serialize here. Unlike the JSON form, conversion errors name the line, column and full key, and
 * the first one in file order wins.
 */
#include "config/app_config.hpp"
#include "config/detail/schema.hpp"
#include "default_value_text.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace velkora::config;

namespace {

// The table's own keys under its header, in the schema's order, then its sub-tables; a table
// without keys of its own (the root) has no header.
template <detail::Section R>
void expected_table(std::string& out, const std::string& name, const R& record) {
    // The table's own keys are gathered first, because whether a header is written depends on
    // there being any.
    std::string body;
    detail::for_each_field<R>([&](const auto& field) {
        using M = std::remove_cvref_t<decltype(record.*(field.member))>;
        if constexpr (!detail::Section<M>) {
            body += std::string(field.name) + " = " + form_text::value_text(record.*(field.member), ", ") + "\n";
        }
    });
    // A blank line separates tables, except before the very first header, when nothing has been
    // written yet.
    if (!body.empty()) out += (out.empty() ? "[" : "\n[") + name + "]\n" + body;
    // Sub-tables need a second pass: in TOML a key line belongs to the last header above it, so a
    // plain key written after a sub-table would land in the wrong table.
    detail::for_each_field<R>([&](const auto& field) {
        using M = std::remove_cvref_t<decltype(record.*(field.member))>;
        if constexpr (detail::Section<M>) {
            // The dotted name grows with each level: the root passes an empty name, so its child
            // is "database", and that one's child is "database.sqlite".
            expected_table(out, name.empty() ? std::string(field.name) : name + "." + std::string(field.name),
                           record.*(field.member));
        }
    });
}

std::string expected_default_document() {
    std::string out;
    expected_table(out, "", AppConfig::defaults());
    return out;
}

AppConfig read_toml_ok(std::string_view text) {
    auto c = from_toml(text);
    EXPECT_TRUE(c.has_value()) << text << "\n-> " << (c ? "" : c.error());
    // A failed read is recorded above and yields a default record, so the error is never mistaken
    // for a value.
    return c ? *c : AppConfig{};
}

std::string read_toml_error(std::string_view text) {
    auto c = from_toml(text);
    EXPECT_FALSE(c.has_value()) << text;
    return c ? std::string() : c.error();
}

}  // namespace

TEST(ConfigToml, HeaderAndDefaultDocumentAreExact) {
    EXPECT_EQ(file_header(),
              "# Velkora CSMS — Configuration\n# Изменения вступят в силу после перезапуска сервера.\n\n");
    // The size is in UTF-8 bytes, not characters: the dash takes three and each Cyrillic letter
    // two.
    EXPECT_EQ(file_header().size(), 132u);
    const std::string document = to_toml(AppConfig::defaults()).value();
    EXPECT_EQ(document, expected_default_document());
    // The layout of each kind of value, and where a document begins.
    EXPECT_EQ(document.rfind("[server]\napi_host = \"0.0.0.0\"\napi_port = 8080\n", 0), 0u);
    // These fragments do not come from the schema walk, so they would catch a mistake shared by
    // the helper and the writer. A list with one element stays on one line.
    for (const char* line : {"\n\n[database]\ndriver = \"sqlite\"\n\n[database.sqlite]\n", "\nallowed_origins = [\"*\"]\n",
                             "\nreject_unknown_charge_points = false\n", "\npassword = \"\"\n"}) {
        EXPECT_NE(document.find(line), std::string::npos) << line;
    }
}

TEST(ConfigToml, RoundTripsAnyRecord) {
    AppConfig c;
    c.server.api_host = "127.0.0.1";
    c.server.heartbeat_interval = -5;
    // This is the largest signed 64-bit value, hence the largest this field can have in a TOML
    // file.
    c.server.shutdown_timeout = 9223372036854775807ull;
    c.database.driver = DbType::postgres;
    // Includes a quote, a backslash, a tab, a control byte and DEL, which TOML does not allow raw
    // in a basic string, so the writer has to escape it.
    c.database.postgres.password = "p\"a\\s\ts\x01\x7f ключ";
    c.database.pool.max_connections = 4294967295u;
    c.security.jwt_expiration_hours = -1;
    c.cors.allowed_origins = {"https://a.example", "https://b.example"};
    c.ws_auth.reject_unknown_charge_points = true;
    const std::string text = to_toml(c).value();
    // With two entries the list is spread over several lines, each entry indented by four blanks
    // and followed by a comma, the last one included.
    EXPECT_NE(text.find("allowed_origins = [\n    \"https://a.example\",\n    \"https://b.example\",\n]\n"),
              std::string::npos);
    EXPECT_EQ(read_toml_ok(text), c);
    // The header consists of comment lines and a blank line, so putting it in front must not
    // change what is read.
    EXPECT_EQ(read_toml_ok(std::string(file_header()) + text), c);

    // An empty list has to be written out as []. Leaving the key out would make the reader restore
    // the default list with "*".
    c.cors.allowed_origins.clear();
    const std::string empty_list = to_toml(c).value();
    EXPECT_NE(empty_list.find("allowed_origins = []\n"), std::string::npos);
    EXPECT_EQ(read_toml_ok(empty_list), c);
}

TEST(ConfigToml, UnsignedBeyondTomlRangeIsASerializationError) {
    AppConfig c;
    // 18446744073709551615 is above 9223372036854775807, the TOML maximum, so writing reports the
    // key and value instead of wrapping to a negative number.
    c.server.shutdown_timeout = UINT64_MAX;
    EXPECT_EQ(to_toml(c).error(),
              "Serialization error: `server.shutdown_timeout` = 18446744073709551615 is out of the range of a TOML "
              "integer");
}

TEST(ConfigToml, MissingPartsTakeDefaultsAndUnknownKeysAreIgnored) {
    AppConfig port8081;
    port8081.server.api_port = 8081;
    struct Case {
        const char* text;
        AppConfig expected;
    };
    // A table header, a dotted key and an inline table are three spellings of the same setting and
    // must give the same record. Number spellings are equal too: 0x1F91 is 8081, and 8_081 is
    // allowed here although the port rule for environment variables refuses it. API_PORT and
    // api-port are different keys from api_port, so they are ignored.
    const Case cases[] = {
        {"", AppConfig{}},
        {"# only a comment\n", AppConfig{}},
        {"[server]\n", AppConfig{}},
        {"[database.sqlite]\n[database.pool]\n", AppConfig{}},
        {"[server]\napi_port = 8081\n", port8081},
        {"server.api_port = 8081\n", port8081},
        {"server = { api_port = 8081 }\n", port8081},
        {"[server]\napi_port = 0x1F91\n", port8081},
        {"[server]\napi_port = 8_081\nAPI_PORT = 1\napi-port = 2\nextra = { a = [1, 'x'] }\n", port8081},
        {"[nonsense]\nx = 1\n[[tables]]\ny = 2\n[server]\napi_port = 8081\n", port8081},
    };
    for (const auto& c : cases) EXPECT_EQ(read_toml_ok(c.text), c.expected) << c.text;

    AppConfig pg = read_toml_ok("[database]\ndriver = 'postgres'\n");
    EXPECT_EQ(pg.database.driver, DbType::postgres);
    // Choosing the driver without a postgres table leaves that section at its defaults.
    EXPECT_EQ(pg.database.postgres, PostgresConfig{});
    // TOML has no null, so the map form of the driver carries an empty table where JSON has null.
    EXPECT_EQ(read_toml_ok("database.driver = { postgres = {} }\n").database.driver, DbType::postgres);
    EXPECT_EQ(read_toml_ok("[server]\nheartbeat_interval = -5\n").server.heartbeat_interval, -5);
    EXPECT_EQ(read_toml_ok("[security]\njwt_expiration_hours = -1\n").security.jwt_expiration_hours, -1);
    EXPECT_EQ(read_toml_ok("[database.pool]\nmax_connections = 4294967295\n").database.pool.max_connections, 4294967295u);
    EXPECT_EQ(read_toml_ok("[server]\napi_port = 65535\n").server.api_port, 65535);
    EXPECT_TRUE(read_toml_ok("[cors]\nallowed_origins = []\n").cors.allowed_origins.empty());
}

TEST(ConfigToml, WrongTypesAndRangesFailWithPositionAndKey) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The column is that of the value, not the key: in "api_port = 65536" the value starts at
    // column 12. For a bad list element both the position and the key point at the element, as in
    // allowed_origins[1] at column 25. Integers and floating point numbers are told apart and
    // quoted, where the JSON form says just "invalid number" or "number".
    const Case cases[] = {
        {"[server]\napi_port = 65536\n",
         "TOML parse error at line 2, column 12, key `server.api_port`: invalid value: integer `65536`, expected u16"},
        {"[server]\napi_port = -1\n",
         "TOML parse error at line 2, column 12, key `server.api_port`: invalid value: integer `-1`, expected u16"},
        {"[server]\napi_port = 8080.0\n",
         "TOML parse error at line 2, column 12, key `server.api_port`: invalid type: floating point `8080.0`, "
         "expected u16"},
        {"[server]\napi_port = '8080'\n",
         "TOML parse error at line 2, column 12, key `server.api_port`: invalid type: string \"8080\", expected u16"},
        {"[server]\nheartbeat_interval = 2147483648\n",
         "TOML parse error at line 2, column 22, key `server.heartbeat_interval`: invalid value: integer "
         "`2147483648`, expected i32"},
        {"[server]\nshutdown_timeout = -1\n",
         "TOML parse error at line 2, column 20, key `server.shutdown_timeout`: invalid value: integer `-1`, "
         "expected u64"},
        {"[database.pool]\nmax_connections = 4294967296\n",
         "TOML parse error at line 2, column 19, key `database.pool.max_connections`: invalid value: integer "
         "`4294967296`, expected u32"},
        {"[ws_auth]\nreject_unknown_charge_points = 'true'\n",
         "TOML parse error at line 2, column 32, key `ws_auth.reject_unknown_charge_points`: invalid type: string "
         "\"true\", expected a boolean"},
        {"[ws_auth]\nreject_unknown_charge_points = 1\n",
         "TOML parse error at line 2, column 32, key `ws_auth.reject_unknown_charge_points`: invalid type: integer "
         "`1`, expected a boolean"},
        {"[cors]\nallowed_origins = '*'\n",
         "TOML parse error at line 2, column 19, key `cors.allowed_origins`: invalid type: string \"*\", expected a "
         "sequence"},
        {"[cors]\nallowed_origins = ['a', 1]\n",
         "TOML parse error at line 2, column 25, key `cors.allowed_origins[1]`: invalid type: integer `1`, expected "
         "a string"},
        {"[database]\ndriver = 'Postgres'\n",
         "TOML parse error at line 2, column 10, key `database.driver`: unknown variant `Postgres`, expected "
         "`sqlite` or `postgres`"},
        {"[database]\ndriver = ' sqlite'\n",
         "TOML parse error at line 2, column 10, key `database.driver`: unknown variant ` sqlite`, expected "
         "`sqlite` or `postgres`"},
        {"[database]\ndriver = 1\n",
         "TOML parse error at line 2, column 10, key `database.driver`: invalid type: integer `1`, expected string "
         "or map"},
        {"server = 5\n",
         "TOML parse error at line 1, column 10, key `server`: invalid type: integer `5`, expected struct "
         "ServerConfig"},
        {"server = 'x'\n",
         "TOML parse error at line 1, column 10, key `server`: invalid type: string \"x\", expected struct "
         "ServerConfig"},
        {"server = true\n",
         "TOML parse error at line 1, column 10, key `server`: invalid type: boolean `true`, expected struct "
         "ServerConfig"},
        {"[database]\nsqlite = 1\n",
         "TOML parse error at line 2, column 10, key `database.sqlite`: invalid type: integer `1`, expected struct "
         "SqliteConfig"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_toml_error(c.text), c.error) << c.text;
}

TEST(ConfigToml, FirstFailureInFileOrderIsReported) {
    // toml++ sorts keys; the reader restores document order.
    EXPECT_EQ(read_toml_error("[server]\nws_port = 'x'\napi_port = 'y'\n"),
              "TOML parse error at line 2, column 11, key `server.ws_port`: invalid type: string \"x\", expected u16");
}

TEST(ConfigToml, SyntaxErrorsCarryLineAndColumn) {
    struct Case {
        const char* text;
        const char* prefix;
    };
    // Repeating a key or a table is a parse error in TOML, not a case of the later one winning. An
    // integer too large for 64 bits also fails during parsing, before the port's own range is
    // looked at, so the message has no key.
    const Case cases[] = {
        {"[server]\napi_port = 1\napi_port = 2\n", "TOML parse error at line 3, column "},
        {"[server]\n[server]\n", "TOML parse error at line 2, column "},
        {"[server]\napi_port =\n", "TOML parse error at line 2, column "},
        {"x = \"unterminated\n", "TOML parse error at line 1, column "},
        {"[server]\napi_port = 99999999999999999999\n", "TOML parse error at line 2, column "},
    };
    for (const auto& c : cases) {
        const std::string error = read_toml_error(c.text);
        // The rest of the message is the parser's own wording, so just the line and the lead-in
        // are compared.
        EXPECT_EQ(error.rfind(c.prefix, 0), 0u) << c.text << "-> " << error;
        // Requires more than three characters after the prefix, so that a message cut off after a
        // short column number does not pass.
        EXPECT_GT(error.size(), std::string_view(c.prefix).size() + 3) << error;
    }
}
