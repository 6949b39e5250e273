/*
 * Drives the page's commands against a real embedded server and checks the exact answers, the
 * configuration file, the log and the tray refreshes. A test builds a controller, hands a copy to
 * the commands and keeps its own to look at the server afterwards. Each command goes through
 * call(), which turns the callback answer into a value, and a counter stands in for the tray.
 * Together the tests fix how far a bad save gets: an unreadable argument stops before any work, a
 * failed validation before the file is written, and a failed start is rolled back.
 */
#include "desktop/commands.hpp"
#include "desktop_fixture.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <fstream>
#include <future>
#include <sstream>

namespace velkora::desktop::test {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;

// Adds to the fixture a way to build the commands, to send one and wait, and to count tray
// refreshes.
class DesktopCommandsTest : public DesktopFixture {
protected:
    // Tests pass a copy of their controller and later read running() and config() from the one
    // they kept, so they rely on copies sharing one state.
    DesktopCommands commands_for(EmbeddedServer server) {
        return DesktopCommands(std::move(server), runtime_, [this]() -> asio::awaitable<void> {
            ++refreshes_;
            co_return;
        });
    }

    // Sends one command and waits for its answer; nothing when it was not handled.
    std::optional<CommandReply> call(DesktopCommands& commands, std::string_view name, std::string args = "{}") {
        // Shared with the callback because the wait below can give up first; a late answer then
        // still finds a live promise.
        auto reply = std::make_shared<std::promise<CommandReply>>();
        auto answer = reply->get_future();
        if (!commands.handle(name, args, [reply](CommandReply r) { reply->set_value(std::move(r)); })) return std::nullopt;
        // Throwing ends the test with an error after 30 seconds, where a bare get() would hang on
        // a command that never answers.
        if (answer.wait_for(30s) != std::future_status::ready) throw std::runtime_error("no answer");
        return answer.get();
    }

    // Atomic because the refresh need not run on the test's thread. Tests read it right after an
    // answer, so they also require the refresh to come before the reply.
    std::atomic<int> refreshes_{0};
};

// These commands leave the tray alone, and the server is never started: the status has to take its
// ports from the configuration, not from open listeners.
TEST_F(DesktopCommandsTest, TheReadersAnswerAtOnceWithStatusConfigurationAndPath) {
    const auto config = test_config();
    auto server = make_controller(config);
    auto commands = commands_for(server);

    auto status = call(commands, "server_status");
    ASSERT_TRUE(status && status->ok);
    // Compared as text, so the order of the keys and the explicit null are checked too. The path
    // goes through Json to get the same quoting and escaping as in the answer.
    EXPECT_EQ(status->json, fmt::format(R"({{"running":false,"api_port":{},"ws_port":{},"config_path":{},"start_error":null}})",
                                        config.server.api_port, config.server.ws_port,
                                        Json(config_path_.string()).dump()));
    auto got = call(commands, "get_config");
    ASSERT_TRUE(got && got->ok);
    EXPECT_EQ(got->json, server.config().serialize());
    auto path = call(commands, "get_config_path");
    ASSERT_TRUE(path && path->ok);
    // The answer is a JSON string, so it is parsed to drop the quotes and escapes before the
    // comparison.
    EXPECT_EQ(Json::parse(path->json), config_path_.string());
    EXPECT_EQ(refreshes_, 0);
}

// Near misses in case, separator and prefix, plus the empty name, must all be left unhandled,
// which call() reports as an empty optional. The not-found text repeats the name exactly as it was
// given.
TEST_F(DesktopCommandsTest, OnlyTheEightNamesAreHandledExactly) {
    auto commands = commands_for(make_controller(test_config()));
    for (std::string name : {"Server_Status", "server-status", "SERVER_START", "plugin:window|show", "", "status"})
        EXPECT_FALSE(call(commands, name)) << name;
    EXPECT_EQ(command_not_found("serverStatus"), "Command serverStatus not found");
}

// Starting a running server is an error, while stopping a stopped one succeeds, so the second stop
// expects the same answer as the first.
TEST_F(DesktopCommandsTest, StartTwiceStopAndRestartAnswerAndRefreshTheTray) {
    const auto config = test_config();
    auto commands = commands_for(make_controller(config));

    EXPECT_EQ(*call(commands, "server_start"), CommandReply::value("null"));
    EXPECT_EQ(*call(commands, "server_start"), CommandReply::error("Сервер уже запущен"));
    EXPECT_EQ(Json::parse(call(commands, "server_status")->json)["running"], true);
    EXPECT_EQ(*call(commands, "server_restart"), CommandReply::value("null"));
    EXPECT_EQ(*call(commands, "server_stop"), CommandReply::value("null"));
    EXPECT_EQ(*call(commands, "server_stop"), CommandReply::value("null"));
    EXPECT_EQ(Json::parse(call(commands, "server_status")->json)["running"], false);
    // Two starts, a restart and two stops make five. The refused start counts as well, and the two
    // status calls do not.
    EXPECT_EQ(refreshes_, 5);
}

// Sends back what get_config returned with one field changed, as a settings page would, so the
// test also covers the round trip through the JSON form.
TEST_F(DesktopCommandsTest, SaveAndRestartWritesTheConfigurationFromTheReadersForm) {
    auto server = make_controller(test_config());
    auto commands = commands_for(server);
    ASSERT_TRUE(call(commands, "server_start")->ok);

    auto edited = Json::parse(call(commands, "get_config")->json);
    edited["security"]["jwt_secret"] = "a-fresh-secret-from-the-settings-page";
    // Begins after the first start, so the start lines expected below can only come from the
    // restart.
    log::Capture capture;
    EXPECT_EQ(*call(commands, "save_and_restart", Json{{"config", edited}}.dump()), CommandReply::value("null"));
    // The save comes before the stop: a configuration that cannot be stored must not cost a
    // running server.
    expect_in_order(capture.records(), {"[desktop] Config saved to ", "[desktop] Stopping embedded OCPP server...",
                                        "[desktop] Server stopped", "[desktop] Starting embedded OCPP server...",
                                        "[desktop] Server started"});
    // The new value has to be in the file as well as in the live controller.
    EXPECT_EQ(config::AppConfig::load(config_path_)->security.jwt_secret, "a-fresh-secret-from-the-settings-page");
    EXPECT_EQ(server.config().security.jwt_secret, "a-fresh-secret-from-the-settings-page");
    EXPECT_TRUE(server.running());
    // One refresh for the start and one for the save, although the latter both stops and starts
    // the server.
    EXPECT_EQ(refreshes_, 2);
    call(commands, "server_stop");
}

// Here the argument cannot be turned into a configuration at all, so the command answers without
// touching the file, the server or the tray.
TEST_F(DesktopCommandsTest, ABadConfigArgumentIsRefusedBeforeAnyWork) {
    auto server = make_controller(test_config());
    auto commands = commands_for(server);
    const auto before = server.config();
    struct Case {
        std::string args;
        std::string message;
    };
    // A port given as the string "8080" is refused like 70000 and not converted. No case names a
    // language, so the field messages are expected in Russian. In the heartbeat case the port is
    // valid, which lets the reading get as far as the bad interval.
    const std::vector<Case> cases{
        {"{}", "invalid argument `config` of command `save_and_restart`: the argument is missing"},
        {R"({"config":{"server":{"api_port":70000}}})", "«API Port» (server.api_port): допустимо целое число от 0 до 65535"},
        {R"({"config":{"server":{"api_port":"8080"}}})", "«API Port» (server.api_port): допустимо целое число от 0 до 65535"},
        {R"({"config":{"server":{"api_port":8080, "heartbeat_interval":"x"}}})",
         "invalid argument `config` of command `save_and_restart`: "},
        {R"({"config":[]})", "invalid argument `config` of command `save_and_restart`: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        auto reply = call(commands, "save_and_restart", c.args);
        ASSERT_TRUE(reply);
        EXPECT_FALSE(reply->ok);
        // Only the beginning is compared, since two of the messages go on with details of the
        // parse error that the test does not pin down.
        EXPECT_TRUE(Json::parse(reply->json).get<std::string>().starts_with(c.message)) << reply->json;
    }
    EXPECT_EQ(server.config(), before);
    EXPECT_FALSE(server.running());
    // No refresh at this stage, unlike a save that fails validation, which the next test counts as
    // one.
    EXPECT_EQ(refreshes_, 0);
}

// Uses a running server to show that a refused save leaves it running, and then that save_config
// alone neither restarts it nor refreshes the tray.
TEST_F(DesktopCommandsTest, ASaveThatCannotBeWrittenAnswersTheErrorWithoutARestart) {
    auto server = make_controller(test_config());
    auto commands = commands_for(server);
    ASSERT_TRUE(call(commands, "server_start")->ok);
    // A configuration that fails validation is refused with the validation text (in English, the
    // page's language here).
    auto invalid = Json::parse(call(commands, "get_config")->json);
    // Reads well as JSON but has 3 characters where validation wants 6, so the refusal comes from
    // validation and not from the argument check.
    invalid["admin"]["password"] = "123";
    log::Capture capture;
    auto reply = call(commands, "save_and_restart", Json{{"config", invalid}, {"lang", "en"}}.dump());
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    EXPECT_NE(reply->json.find("Admin password must be at least 6 characters (got 3)"), std::string::npos);
    EXPECT_FALSE(capture.contains("[desktop] Stopping embedded OCPP server..."));
    EXPECT_TRUE(server.running());
    EXPECT_EQ(refreshes_, 2);  // the start's and this one's

    // save_config alone does not touch the server; the status shows the saved port.
    auto changed = Json::parse(call(commands, "get_config")->json);
    // Picked while the server is running, so it cannot be the station port the server holds, and
    // the two ports stay different as validation demands.
    const auto port = velkora::test::unused_loopback_port();
    changed["server"]["api_port"] = port;
    EXPECT_EQ(*call(commands, "save_config", Json{{"config", changed}}.dump()), CommandReply::value("null"));
    // The status follows the saved configuration, even though the server was not restarted with
    // it.
    EXPECT_EQ(Json::parse(call(commands, "server_status")->json)["api_port"], port);
    EXPECT_TRUE(server.running());
    EXPECT_EQ(refreshes_, 2);
    call(commands, "server_stop");
}

// Reads in binary so that two snapshots compare byte for byte, including line ends. A file that
// cannot be opened gives an empty string.
std::string file_bytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return std::move(bytes).str();
}

// A station port that another program holds: the server does not start with it, so the file goes
// back to what it was, the server runs again on it and the page learns why, in its language.
TEST_F(DesktopCommandsTest, ASaveWhoseStartFailsPutsThePreviousFileBackAndRunsTheServerAgain) {
    const auto config = test_config();
    auto server = make_controller(config);
    auto commands = commands_for(server);
    ASSERT_TRUE(call(commands, "server_start")->ok);
    // Taken after the start, so the snapshot is the file as it stood when the failing saves begin.
    const auto before = file_bytes(config_path_);

    asio::io_context io;
    // Port 0 lets the system choose a free port. The acceptor stays open to the end of the test,
    // so the bind fails in each case.
    asio::ip::tcp::acceptor taken(io, {asio::ip::make_address("127.0.0.1"), 0});
    const auto port = taken.local_endpoint().port();
    // The bare cause, which appears both in the translated answer and in the log line checked
    // below.
    const auto reason = fmt::format("Failed to bind WebSocket listener on 127.0.0.1:{}: Address already in use", port);
    struct Case {
        std::string lang;
        std::string text;
    };
    const std::vector<Case> cases{
        {"en", "The server did not start with the new settings: " + reason +
                   ". The previous settings are restored and the server runs with them."},
        {"uz", "Server yangi sozlamalar bilan ishga tushmadi: " + reason +
                   ". Oldingi sozlamalar tiklandi va server ular bilan ishlayapti."},
        {"ru", "Сервер не запустился с новыми настройками: " + reason +
                   ". Прежние настройки восстановлены, сервер работает с ними."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        // Read anew each time: after the first case this is the configuration the previous
        // rollback restored, so the cases also prove that a rollback can be repeated.
        auto edited = Json::parse(call(commands, "get_config")->json);
        // Differs from the API port, so validation accepts it and the failure comes only when the
        // server binds.
        edited["server"]["ws_port"] = port;
        log::Capture capture;
        EXPECT_EQ(*call(commands, "save_and_restart", Json{{"config", edited}, {"lang", c.lang}}.dump()),
                  CommandReply::error(c.text));
        // Compares bytes and not parsed values, so a rollback that merely wrote an equivalent file
        // would fail.
        EXPECT_EQ(file_bytes(config_path_), before);
        EXPECT_TRUE(server.running());
        // The configuration in memory has to go back too, or the next get_config would offer the
        // port that failed.
        EXPECT_EQ(server.config().server.ws_port, config.server.ws_port);
        const auto records = capture.records();
        expect_in_order(records, {"[desktop] Config saved to ", "[desktop] Server did not start with the saved config: ",
                                  "[desktop] Previous config restored to ", "[desktop] Starting embedded OCPP server...",
                                  "[desktop] Server started"});
        // The log line stays in Russian for each page language; only the answer to the page is
        // translated.
        const auto failed = find_line(records, "[desktop] Server did not start with the saved config: ");
        ASSERT_NE(failed, std::string::npos);
        EXPECT_EQ(records[failed].level, log::Level::error);
        EXPECT_EQ(records[failed].message,
                  "[desktop] Server did not start with the saved config: Не удалось запустить сервер: " + reason);
    }
    // The server that runs again is the previous one: its station port accepts.
    asio::ip::tcp::socket probe(io);
    boost::system::error_code ec;
    // The connect is synchronous, so `io` never has to run. It proves that the old port is really
    // listening, which running() alone does not show.
    probe.connect({asio::ip::make_address("127.0.0.1"), config.server.ws_port}, ec);
    EXPECT_FALSE(ec) << ec.message();
    call(commands, "server_stop");
}

// Each number of the settings form that does not fit is refused with its field and range, in the
// page's language; nothing is written.
TEST_F(DesktopCommandsTest, AFormNumberOutOfRangeIsRefusedNamingItsFieldAndRange) {
    auto server = make_controller(test_config());
    auto commands = commands_for(server);
    const auto before = file_bytes(config_path_);
    // The unchanged form serves as the base for the cases, so each one differs from a valid
    // configuration in a single field.
    const auto form = Json::parse(call(commands, "get_config")->json);
    struct Case {
        std::string section, key;
        Json value;
        std::string lang, text;
    };
    // Covers both ways to miss: outside the range, such as 0 and 721 for hours from 1 to 720, and
    // inside it but not whole, such as 1.5 or 80.5. The row with an empty language expects the
    // Russian text.
    const std::vector<Case> cases{
        {"server", "api_port", 70000, "en", "“API Port” (server.api_port) takes a whole number from 0 to 65535"},
        {"server", "ws_port", 70000, "ru", "«WS Port» (server.ws_port): допустимо целое число от 0 до 65535"},
        {"server", "ws_port", -1, "uz", "«WS Port» (server.ws_port) 0 dan 65535 gacha butun son bo'lishi kerak"},
        {"server", "api_port", 80.5, "", "«API Port» (server.api_port): допустимо целое число от 0 до 65535"},
        {"security", "jwt_expiration_hours", 1.5, "en",
         "“JWT Expiration” (security.jwt_expiration_hours) takes a whole number from 1 to 720"},
        {"security", "jwt_expiration_hours", 0, "uz",
         "«JWT Expiration» (security.jwt_expiration_hours) 1 dan 720 gacha butun son bo'lishi kerak"},
        {"security", "jwt_expiration_hours", 721, "ru",
         "«JWT Expiration» (security.jwt_expiration_hours): допустимо целое число от 1 до 720"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " " + c.value.dump() + " " + c.lang);
        auto edited = form;
        edited[c.section][c.key] = c.value;
        Json args{{"config", edited}};
        // An empty language leaves the key out altogether, so the default is tested and not an
        // empty value.
        if (!c.lang.empty()) args["lang"] = c.lang;
        EXPECT_EQ(*call(commands, "save_and_restart", args.dump()), CommandReply::error(c.text));
    }
    EXPECT_EQ(file_bytes(config_path_), before);
    EXPECT_FALSE(server.running());
    // Form numbers are checked while the argument is read, so these refusals never reach the tray
    // refresh.
    EXPECT_EQ(refreshes_, 0);
}

// Every refusal of validation the settings form can meet comes in the page's language (Russian
// when it names none), the English one as validation writes it; nothing is written or restarted.
TEST_F(DesktopCommandsTest, AFormThatValidationRefusesIsRefusedInThePagesLanguage) {
    auto server = make_controller(test_config());
    auto commands = commands_for(server);
    const auto before = file_bytes(config_path_);
    const auto stored = server.config();
    const auto form = Json::parse(call(commands, "get_config")->json);
    // The same-ports case copies this station port into the API port, which makes the two collide
    // whatever ports the fixture chose.
    const auto port = form["server"]["ws_port"].get<int>();
    // `edit` breaks one rule in a copy of the valid form; the three texts are the bullet expected
    // for it, without the header.
    struct Case {
        std::string name;
        std::function<void(Json&)> edit;
        std::string en, ru, uz;
    };
    // Where there is a limit, the value lies beyond it and the message repeats it: 15 characters
    // against 16, 5 seconds against 10, 100001 against 100000. The order matters, since the
    // two-error check below picks cases by index.
    const std::vector<Case> cases{
        {"short secret", [](Json& c) { c["security"]["jwt_secret"] = "fifteen-chars.."; },
         "JWT secret must be at least 16 characters (got 15)",
         "Секрет JWT должен быть не короче 16 символов (сейчас 15)",
         "JWT siri kamida 16 belgidan iborat bo'lishi kerak (hozir 15)"},
        {"log level", [](Json& c) { c["logging"]["level"] = "verbose"; },
         R"(Invalid log level 'verbose'. Valid: ["error", "warn", "info", "debug", "trace"])",
         R"(Недопустимый уровень журнала «verbose». Допустимо: ["error", "warn", "info", "debug", "trace"])",
         R"(Jurnal darajasi «verbose» noto'g'ri. Mumkin: ["error", "warn", "info", "debug", "trace"])"},
        {"log format", [](Json& c) { c["logging"]["format"] = "xml"; },
         R"(Invalid log format 'xml'. Valid: ["text", "json"])",
         R"(Недопустимый формат журнала «xml». Допустимо: ["text", "json"])",
         R"(Jurnal formati «xml» noto'g'ri. Mumkin: ["text", "json"])"},
        {"same ports", [port](Json& c) { c["server"]["api_port"] = port; },
         fmt::format("API port ({0}) and WebSocket port ({0}) must be different when bound to the same host", port),
         fmt::format("Порт API ({0}) и порт WebSocket ({0}) на одном хосте должны различаться", port),
         fmt::format("Bir xil hostda API porti ({0}) va WebSocket porti ({0}) har xil bo'lishi kerak", port)},
        {"admin password", [](Json& c) { c["admin"]["password"] = "123"; },
         "Admin password must be at least 6 characters (got 3)",
         "Пароль администратора должен быть не короче 6 символов (сейчас 3)",
         "Administrator paroli kamida 6 belgidan iborat bo'lishi kerak (hozir 3)"},
        {"heartbeat", [](Json& c) { c["server"]["heartbeat_interval"] = 5; },
         "Heartbeat interval (5) must be at least 10 seconds",
         "Интервал heartbeat (5): допустимо не меньше 10 секунд",
         "Heartbeat oralig'i (5) kamida 10 soniya bo'lishi kerak"},
        {"shutdown", [](Json& c) { c["server"]["shutdown_timeout"] = 2; },
         "Shutdown timeout (2) must be at least 5 seconds",
         "Время ожидания остановки (2): допустимо не меньше 5 секунд",
         "To'xtashni kutish vaqti (2) kamida 5 soniya bo'lishi kerak"},
        {"station auth", [](Json& c) { c["ws_auth"]["mode"] = "token"; },
         R"(Invalid ws_auth.mode 'token'. Valid: ["none", "basic"])",
         R"(Недопустимое значение ws_auth.mode «token». Допустимо: ["none", "basic"])",
         R"(ws_auth.mode qiymati «token» noto'g'ri. Mumkin: ["none", "basic"])"},
        {"database", [](Json& c) { c["database"]["driver"] = "postgres"; },
         "Database driver 'postgres' is not supported: this system stores its data in SQLite. "
         "Set [database].driver = \"sqlite\"",
         "Драйвер базы данных «postgres» не поддерживается: эта система хранит данные в SQLite. "
         "Укажите [database].driver = \"sqlite\"",
         "«postgres» ma'lumotlar bazasi drayveri qo'llab-quvvatlanmaydi: bu tizim ma'lumotlarni SQLite'da saqlaydi. "
         "[database].driver = \"sqlite\" deb belgilang"},
        {"network limit", [](Json& c) { c["network_limits"]["ws_command_queue_max"] = 100001; },
         "network_limits.ws_command_queue_max (100001) must be between 0 and 100000",
         "network_limits.ws_command_queue_max (100001): допустимо от 0 до 100000",
         "network_limits.ws_command_queue_max (100001) 0 dan 100000 gacha bo'lishi kerak"},
    };
    struct Language {
        std::string lang, header;
        // A pointer to a member of Case, so each language row picks its column of expected texts
        // and `c.*l.text` reads it.
        std::string Case::*text;
    };
    // The last row sends no language and expects the Russian header and texts.
    const std::vector<Language> languages{
        {"en", "Configuration validation failed:", &Case::en},
        {"ru", "Настройки не прошли проверку:", &Case::ru},
        {"uz", "Sozlamalar tekshiruvdan o'tmadi:", &Case::uz},
        {"", "Настройки не прошли проверку:", &Case::ru},
    };
    // Counts rounds of the helper below. With 10 cases, English makes 20 rounds plus one for the
    // pair and the other three rows make 11 each, 54 in total.
    int calls = 0;
    // Sends the same form to both save commands and requires equal answers. A round counts once
    // because only save_and_restart refreshes the tray.
    const auto refused = [&](const Json& edited, const Language& l) {
        Json args{{"config", edited}};
        if (!l.lang.empty()) args["lang"] = l.lang;
        const auto restarted = *call(commands, "save_and_restart", args.dump());
        const auto saved = *call(commands, "save_config", args.dump());
        ++calls;
        EXPECT_EQ(restarted, saved);
        return restarted;
    };
    for (const auto& l : languages) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + " " + l.lang);
            auto edited = form;
            c.edit(edited);
            EXPECT_EQ(refused(edited, l), CommandReply::error(l.header + "\n  • " + c.*l.text));
            // Ties the English text to validate() itself, so the two cannot drift apart.
            // deserialize() has to succeed first, which shows that the refusal comes from
            // validation and not from reading. This sends the form a second time and so adds a
            // round.
            if (l.lang == "en") {
                auto read = config::AppConfig::deserialize(edited.dump());
                ASSERT_TRUE(read);
                EXPECT_EQ(CommandReply::error(read->validate().error()), refused(edited, l));
            }
        }
        // Two at once: one line each, in validation's order.
        SCOPED_TRACE("two " + l.lang);
        auto edited = form;
        // The log format is broken first and the secret second, yet the secret is expected first:
        // the lines follow the order of validation, not of the edits.
        cases[2].edit(edited);
        cases[0].edit(edited);
        EXPECT_EQ(refused(edited, l), CommandReply::error(l.header + "\n  • " + cases[0].*l.text + "\n  • " +
                                                          cases[2].*l.text));
    }
    // After all the refusals the file, the live configuration and the stopped server are as they
    // were at the start.
    EXPECT_EQ(file_bytes(config_path_), before);
    EXPECT_EQ(server.config(), stored);
    EXPECT_FALSE(server.running());
    EXPECT_EQ(refreshes_, calls);  // save_and_restart's, never save_config's
}

}  // namespace
}  // namespace velkora::desktop::test
