/*
 * Pins down which configurations AppConfig::validate accepts and the exact text of its refusals.
 * The tests build their input through with(), which starts from a default configuration with a
 * long enough secret, and failure_of() turns the outcome into one comparable string. Hand-written
 * cases fix the messages and their order; a further test shows that this text is the structured
 * list from violations(), put into words. Built-in secrets pass validation silently and are
 * reported by a separate call, warn_builtin_secrets. The last test reads its bounds from the
 * settings table itself, so a new fixed integer range is covered without a new case.
 */
#include "config/app_config.hpp"
#include "shared/logging/log.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <utility>

using namespace velkora::config;

namespace {

// Folds both outcomes into one string, so a case needs a single comparison and a mismatch prints
// the whole text. The marker "<valid>" can't be mistaken for a refusal, because a refusal begins
// with "Configuration validation failed:".
std::string failure_of(const AppConfig& c) {
    auto r = c.validate();
    return r ? std::string("<valid>") : r.error();
}

// Gives each caller its own configuration, so no edit leaks into another case. The edit runs after
// the secret is set and may therefore replace it, as the cases with a short or empty secret do.
AppConfig with(const std::function<void(AppConfig&)>& edit) {
    AppConfig c;
    // 25 characters against a minimum of 16: a case that leaves the secret alone can fail only
    // through its own edit.
    c.security.jwt_secret = "a-secret-of-enough-length";
    edit(c);
    return c;
}

// Shared by the cases with and without a PostgreSQL password and by the order test, since the
// refusal depends on the driver alone.
constexpr const char* kNoPostgres =
    "Database driver 'postgres' is not supported: this system stores its data in SQLite. "
    "Set [database].driver = \"sqlite\"";

}  // namespace

// Compares the complete text, so a case fails as well when its edit breaks a second rule that it
// does not name. Several bounds are approached from both sides: a heartbeat of 9 is refused and 10
// passes, an expiration of 720 passes and 721 is refused. The secret's length is counted in bytes:
// eight two-byte letters make 16 and pass, although the message speaks of characters.
TEST(ConfigValidation, EachRuleHasItsMessage) {
    struct Case {
        const char* name;
        std::function<void(AppConfig&)> edit;
        const char* message;  // nullptr: valid
    };
    const Case cases[] = {
        {"same port same host", [](AppConfig& c) { c.server.api_port = c.server.ws_port = 9000; },
         "API port (9000) and WebSocket port (9000) must be different when bound to the same host"},
        {"same port other host",
         [](AppConfig& c) {
             // The same pair of ports as in the case before. It is refused only while both servers
             // have the same host, so changing ws_host alone makes it valid.
             c.server.api_port = c.server.ws_port = 9000;
             c.server.ws_host = "127.0.0.1";
         },
         nullptr},
        {"heartbeat 9", [](AppConfig& c) { c.server.heartbeat_interval = 9; },
         "Heartbeat interval (9) must be at least 10 seconds"},
        {"heartbeat negative", [](AppConfig& c) { c.server.heartbeat_interval = -5; },
         "Heartbeat interval (-5) must be at least 10 seconds"},
        {"heartbeat 10", [](AppConfig& c) { c.server.heartbeat_interval = 10; }, nullptr},
        {"shutdown 4", [](AppConfig& c) { c.server.shutdown_timeout = 4; },
         "Shutdown timeout (4) must be at least 5 seconds"},
        {"secret 15", [](AppConfig& c) { c.security.jwt_secret = std::string(15, 'x'); },
         "JWT secret must be at least 16 characters (got 15)"},
        {"secret 8 two-byte letters", [](AppConfig& c) { c.security.jwt_secret = "ééééééèè"; }, nullptr},
        {"secret empty", [](AppConfig& c) { c.security.jwt_secret.clear(); },
         "JWT secret must be at least 16 characters (got 0)"},
        {"expiration 0", [](AppConfig& c) { c.security.jwt_expiration_hours = 0; },
         "JWT expiration (0 hours) must be between 1 and 720"},
        {"expiration 721", [](AppConfig& c) { c.security.jwt_expiration_hours = 721; },
         "JWT expiration (721 hours) must be between 1 and 720"},
        {"expiration 720", [](AppConfig& c) { c.security.jwt_expiration_hours = 720; }, nullptr},
        {"postgres no password", [](AppConfig& c) { c.database.driver = DbType::postgres; }, kNoPostgres},
        {"postgres password",
         [](AppConfig& c) {
             // The driver is refused even with a password present. No complaint about the password
             // appears in either PostgreSQL case, so the unsupported driver is the one thing
             // reported.
             c.database.driver = DbType::postgres;
             c.database.postgres.password = "pw";
         },
         kNoPostgres},
        {"admin password 5", [](AppConfig& c) { c.admin.password = "12345"; },
         "Admin password must be at least 6 characters (got 5)"},
        {"level INFO, mode Basic", [](AppConfig& c) {
             // Level, mode and format are matched without regard to case. The refusals further
             // down still quote the value as it was written, for instance 'Digest' and not
             // 'digest'.
             c.logging.level = "INFO";
             c.ws_auth.mode = "Basic";
             c.logging.format = "JSON";
         },
         nullptr},
        {"level verbose", [](AppConfig& c) { c.logging.level = "verbose"; },
         "Invalid log level 'verbose'. Valid: [\"error\", \"warn\", \"info\", \"debug\", \"trace\"]"},
        {"format xml", [](AppConfig& c) { c.logging.format = "xml"; },
         "Invalid log format 'xml'. Valid: [\"text\", \"json\"]"},
        {"mode digest", [](AppConfig& c) { c.ws_auth.mode = "Digest"; },
         "Invalid ws_auth.mode 'Digest'. Valid: [\"none\", \"basic\"]"},
        {"outbound bound too small", [](AppConfig& c) { c.network_limits.ws_outbound_max_bytes = 1000; },
         "network_limits.ws_outbound_max_bytes (1000) must be between 65536 and 1099511627776"},
        {"write timeout 0", [](AppConfig& c) { c.network_limits.ws_write_timeout_seconds = 0; },
         "network_limits.ws_write_timeout_seconds (0) must be between 1 and 86400"},
        {"no API connections", [](AppConfig& c) { c.network_limits.api_connections_per_ip = 0; },
         "network_limits.api_connections_per_ip (0) must be between 1 and 1000000"},
        {"header timeout a year", [](AppConfig& c) { c.network_limits.api_header_timeout_seconds = 31'536'000; },
         "network_limits.api_header_timeout_seconds (31536000) must be between 1 and 86400"},
        {"frame log bound 63", [](AppConfig& c) { c.network_limits.log_frame_max_bytes = 63; },
         "network_limits.log_frame_max_bytes (63) must be between 64 and 1073741824"},
        {"inbound message bound too small", [](AppConfig& c) { c.network_limits.ws_inbound_max_bytes = 1000; },
         "network_limits.ws_inbound_max_bytes (1000) must be between 65536 and 1073741824"},
        {"all inbound messages below one message",
         [](AppConfig& c) { c.network_limits.ws_inbound_total_max_bytes = 16 * 1024 * 1024 - 1; },
         "network_limits.ws_inbound_total_max_bytes (16777215) must be between 16777216 and 1099511627776"},
        {"all inbound messages equal to one",
         [](AppConfig& c) { c.network_limits.ws_inbound_total_max_bytes = c.network_limits.ws_inbound_max_bytes; },
         nullptr},
        {"response buffer too small", [](AppConfig& c) { c.network_limits.api_response_buffer_max_bytes = 4096; },
         "network_limits.api_response_buffer_max_bytes (4096) must be between 65536 and 1099511627776"},
        {"stall timeout 0", [](AppConfig& c) { c.network_limits.ws_inbound_stall_timeout_seconds = 0; },
         "network_limits.ws_inbound_stall_timeout_seconds (0) must be between 1 and 86400"},
        {"no least inbound rate", [](AppConfig& c) { c.network_limits.ws_inbound_min_bytes_per_second = 0; }, nullptr},
        {"least inbound rate over 1 GiB/s",
         [](AppConfig& c) { c.network_limits.ws_inbound_min_bytes_per_second = (1u << 30) + 1; },
         "network_limits.ws_inbound_min_bytes_per_second (1073741825) must be between 0 and 1073741824"},
        {"address share 0", [](AppConfig& c) { c.network_limits.ws_inbound_address_share_percent = 0; },
         "network_limits.ws_inbound_address_share_percent (0) must be between 1 and 100"},
        {"address share 101", [](AppConfig& c) { c.network_limits.ws_inbound_address_share_percent = 101; },
         "network_limits.ws_inbound_address_share_percent (101) must be between 1 and 100"},
        {"no HTTP/2 handlers", [](AppConfig& c) { c.network_limits.api_h2_handlers_per_ip = 0; },
         "network_limits.api_h2_handlers_per_ip (0) must be between 1 and 1000000"},
        {"descriptor reserve too small", [](AppConfig& c) { c.network_limits.ws_descriptor_reserve = 15; },
         "network_limits.ws_descriptor_reserve (15) must be between 16 and 1000000"},
        {"station connection share 0", [](AppConfig& c) { c.network_limits.ws_connections_address_share_percent = 0; },
         "network_limits.ws_connections_address_share_percent (0) must be between 1 and 100"},
        {"no command waits", [](AppConfig& c) { c.network_limits.ws_command_queue_max = 0; }, nullptr},
        {"command queue too long", [](AppConfig& c) { c.network_limits.ws_command_queue_max = 100'001; },
         "network_limits.ws_command_queue_max (100001) must be between 0 and 100000"},
        {"device reports below 64 KiB",
         [](AppConfig& c) { c.network_limits.device_reports_max_bytes_per_station = 65'535; },
         "network_limits.device_reports_max_bytes_per_station (65535) must be between 65536 and 1099511627776"},
        {"limits at their minimum",
         [](AppConfig& c) {
             // Fills the first five members by position, in their order of declaration; the
             // members after them keep their defaults. Inserting or reordering members at the
             // front of the struct changes which limits these numbers reach.
             c.network_limits = {65'536, 1, 1, 1, 64};
         },
         nullptr},
    };
    for (const auto& c : cases) {
        // The heading and the bullet are added here, so a row holds the rule's own sentence and
        // stands for exactly one broken rule.
        const std::string expected =
            c.message == nullptr ? "<valid>" : std::string("Configuration validation failed:\n  • ") + c.message;
        EXPECT_EQ(failure_of(with(c.edit)), expected) << c.name;
    }
}

// Validation does not stop at the first broken rule. The edits below run in a different order from
// the expected lines, which shows that the report follows the order of the rules: server,
// security, database, then ws_auth.
TEST(ConfigValidation, AllFailuresAreReportedTogetherInRuleOrder) {
    const AppConfig c = with([](AppConfig& c) {
        c.ws_auth.mode = "x";
        c.security.jwt_expiration_hours = 0;
        c.server.shutdown_timeout = 1;
        c.server.heartbeat_interval = 5;
        c.database.driver = DbType::postgres;
    });
    // The lines are joined without a newline after the last one, so the comparison also fixes how
    // the text ends.
    EXPECT_EQ(failure_of(c),
              "Configuration validation failed:\n"
              "  • Heartbeat interval (5) must be at least 10 seconds\n"
              "  • Shutdown timeout (1) must be at least 5 seconds\n"
              "  • JWT expiration (0 hours) must be between 1 and 720\n"
              "  • " + std::string(kNoPostgres) + "\n"
              "  • Invalid ws_auth.mode 'x'. Valid: [\"none\", \"basic\"]");
}

// The broken rules one by one, with the values their texts name; validate writes them in English.
TEST(ConfigValidation, ViolationsNameTheRuleAndItsValues) {
    // A valid configuration gives an empty list, so callers can test for emptiness and need no
    // separate success flag.
    EXPECT_EQ(AppConfig::defaults().violations(), std::vector<Violation>{});
    const AppConfig c = with([](AppConfig& c) {
        // Breaks five rules of different sorts: two settings compared with each other, two minimum
        // lengths, a list of accepted words and a numeric range.
        c.server.api_port = c.server.ws_port = 9000;
        c.security.jwt_secret = "short";
        c.admin.password = "123";
        c.logging.level = "Loud";
        c.network_limits.ws_inbound_address_share_percent = 0;
    });
    // From the second row on, the values have four places: the offending value, the lower bound,
    // the upper bound and the accepted words. A share of 0 gives "0", "1", "100" and an empty
    // list. For the secret and the password the first place holds the length, 5 for "short", so
    // the text itself never enters a violation. The port rule carries just its two ports.
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected{
        {"server.api_port", {"9000", "9000"}},
        {"security.jwt_secret", {"5", "16", "0", ""}},
        {"admin.password", {"3", "6", "0", ""}},
        {"logging.level", {"Loud", std::to_string(std::numeric_limits<std::int64_t>::min()), "0",
                           R"(["error", "warn", "info", "debug", "trace"])"}},
        {"network_limits.ws_inbound_address_share_percent", {"0", "1", "100", ""}},
    };
    const auto found = c.violations();
    // Has to stop the test on a mismatch, because the loop indexes expected with positions taken
    // from found.
    ASSERT_EQ(found.size(), expected.size());
    std::string text = "Configuration validation failed:";
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].setting, expected[i].first);
        EXPECT_EQ(found[i].values, expected[i].second) << found[i].setting;
        // Rebuilds the report from the violations, each put into words by its own pattern. The
        // comparison after the loop then proves that validate adds nothing except the heading and
        // the bullets.
        text += "\n  • " + violation_text(found[i].pattern, found[i]);
    }
    EXPECT_EQ(failure_of(c), text);
    // The pattern picks the values it needs: this one shows the length 5 and the minimum 16 and
    // leaves the other two places out.
    EXPECT_EQ(violation_text(found[1].pattern, found[1]), "JWT secret must be at least 16 characters (got 5)");
    EXPECT_EQ(violation_text(found[4].pattern, found[4]),
              "network_limits.ws_inbound_address_share_percent (0) must be between 1 and 100");
}

// The warning is the start's log line (below), so it follows [logging].format.
TEST(ConfigValidation, BuiltInSecretPassesWithoutWritingToStderr) {
    // GoogleTest allows one stderr capture at a time, so GetCapturedStderr must end this one
    // before the second begins.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(AppConfig::defaults().validate());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    testing::internal::CaptureStderr();
    EXPECT_TRUE(with([](AppConfig&) {}).validate());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The configured administrator password tells nothing once the account exists: the server's
// start warns about the stored one.
TEST(ConfigValidation, BuiltInSecretsAreLoggedAtStart) {
    // Has to exist before the call below, so that the warning is recorded where the checks can
    // find it.
    velkora::log::Capture capture;
    // The result is the number of warnings given: 1 here for the signing secret, 0 further down
    // once the configuration has its own.
    EXPECT_EQ(warn_builtin_secrets(AppConfig::defaults()), 1);
    EXPECT_TRUE(capture.contains(velkora::log::Level::warn, "Built-in JWT signing secret in use"));
    EXPECT_FALSE(capture.contains("Built-in administrator password in use"));
    // Searches the whole line of a record and not just its message, so the text can't turn up in
    // another part of the output either.
    for (const auto& r : capture.records()) EXPECT_EQ(r.line().find("owner947"), std::string::npos);

    AppConfig own = with([](AppConfig& c) { c.security.jwt_secret = "an-own-signing-phrase-of-length"; });
    EXPECT_EQ(warn_builtin_secrets(own), 0);
}

// Every range of the settings table is what validation applies: its ends pass, one past them
// is refused.
template <detail::Section R>
void check_ranges(R AppConfig::*section, int& checked) {
    // Visits the settings of one section, each with its own member type, which is why the callback
    // is generic. The type test must be an if constexpr: for a string setting the integer cast
    // inside would not compile.
    detail::for_each_field<R>([&](const auto& field) {
        using M = std::remove_cvref_t<decltype(std::declval<R&>().*(field.member))>;
        // bool counts as an integral type in C++, so it has to be excluded by name.
        if constexpr (std::is_integral_v<M> && !std::is_same_v<M, bool>) {
            const auto& rule = field.rule;
            // Leaves out settings without a range, and those whose lower bound comes from another
            // setting and so has no fixed end to try. The return ends the visit of this one field,
            // not the walk.
            if (rule.kind != detail::Rule::Kind::range || !rule.min_of.empty()) return;
            SCOPED_TRACE(std::string(field.name));
            // Builds a configuration that differs in the setting under test. That setting is
            // assigned last, so the preparation before it can't overwrite the tried value.
            const auto at = [&](std::int64_t value) {
                return with([&](AppConfig& c) {
                    // Room for the largest message the other bound allows.
                    c.network_limits.ws_inbound_total_max_bytes = std::uint64_t{1} << 40;
                    (c.*section).*(field.member) = static_cast<M>(value);
                });
            };
            EXPECT_EQ(failure_of(at(rule.min)), "<valid>");
            // One below the minimum can be tried only if M can hold it. With a minimum of 0 on an
            // unsigned member, -1 would wrap to a huge number and test something else.
            // std::cmp_greater compares the signed bound with a possibly unsigned limit by value,
            // where a plain > could convert the sign away.
            if (std::cmp_greater(rule.min, std::numeric_limits<M>::min())) {
                EXPECT_NE(failure_of(at(rule.min - 1)), "<valid>");
            }
            // A rule without a maximum has no upper end to try. Where there is one, the maximum
            // plus one must still fit M, or the cast would change the value.
            if (rule.max) {
                EXPECT_EQ(failure_of(at(*rule.max)), "<valid>");
                EXPECT_NE(failure_of(at(*rule.max + 1)), "<valid>");
            }
            // Counts the ranges tried, across all sections, since the caller passes the same
            // counter each time.
            ++checked;
        }
    });
}

TEST(ConfigValidation, EveryRangeOfTheSettingsTableIsApplied) {
    int checked = 0;
    detail::for_each_field<AppConfig>([&](const auto& section) { check_ranges(section.member, checked); });
    // Keeps the test from passing on nothing: if the filters above skipped too much, the loop
    // would check little and still succeed. As a lower bound it lets the table grow without an
    // edit here.
    EXPECT_GE(checked, 18);
}
