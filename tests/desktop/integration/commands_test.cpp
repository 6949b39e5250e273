#include "desktop/commands.hpp"
#include "desktop_fixture.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <future>

namespace velkora::desktop::test {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;

class DesktopCommandsTest : public DesktopFixture {
protected:
    DesktopCommands commands_for(EmbeddedServer server) {
        return DesktopCommands(std::move(server), runtime_, [this]() -> asio::awaitable<void> {
            ++refreshes_;
            co_return;
        });
    }

    // Sends one command and waits for its answer; nothing when it was not handled.
    std::optional<CommandReply> call(DesktopCommands& commands, std::string_view name, std::string args = "{}") {
        auto reply = std::make_shared<std::promise<CommandReply>>();
        auto answer = reply->get_future();
        if (!commands.handle(name, args, [reply](CommandReply r) { reply->set_value(std::move(r)); })) return std::nullopt;
        if (answer.wait_for(30s) != std::future_status::ready) throw std::runtime_error("no answer");
        return answer.get();
    }

    std::atomic<int> refreshes_{0};
};

TEST_F(DesktopCommandsTest, TheReadersAnswerAtOnceWithStatusConfigurationAndPath) {
    const auto config = test_config();
    auto server = make_controller(config);
    auto commands = commands_for(server);

    auto status = call(commands, "server_status");
    ASSERT_TRUE(status && status->ok);
    EXPECT_EQ(status->json, fmt::format(R"({{"running":false,"api_port":{},"ws_port":{},"config_path":{},"start_error":null}})",
                                        config.server.api_port, config.server.ws_port,
                                        Json(config_path_.string()).dump()));
    auto got = call(commands, "get_config");
    ASSERT_TRUE(got && got->ok);
    EXPECT_EQ(got->json, server.config().serialize());
    auto path = call(commands, "get_config_path");
    ASSERT_TRUE(path && path->ok);
    EXPECT_EQ(Json::parse(path->json), config_path_.string());
    EXPECT_EQ(refreshes_, 0);
}

TEST_F(DesktopCommandsTest, OnlyTheEightNamesAreHandledExactly) {
    auto commands = commands_for(make_controller(test_config()));
    for (std::string name : {"Server_Status", "server-status", "SERVER_START", "plugin:window|show", "", "status"})
        EXPECT_FALSE(call(commands, name)) << name;
    EXPECT_EQ(command_not_found("serverStatus"), "Command serverStatus not found");
}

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
    EXPECT_EQ(refreshes_, 5);
}

TEST_F(DesktopCommandsTest, SaveAndRestartWritesTheConfigurationFromTheReadersForm) {
    auto server = make_controller(test_config());
    auto commands = commands_for(server);
    ASSERT_TRUE(call(commands, "server_start")->ok);

    auto edited = Json::parse(call(commands, "get_config")->json);
    edited["security"]["jwt_secret"] = "a-fresh-secret-from-the-settings-page";
    log::Capture capture;
    EXPECT_EQ(*call(commands, "save_and_restart", Json{{"config", edited}}.dump()), CommandReply::value("null"));
    expect_in_order(capture.records(), {"[desktop] Config saved to ", "[desktop] Stopping embedded OCPP server...",
                                        "[desktop] Server stopped", "[desktop] Starting embedded OCPP server...",
                                        "[desktop] Server started"});
    EXPECT_EQ(config::AppConfig::load(config_path_)->security.jwt_secret, "a-fresh-secret-from-the-settings-page");
    EXPECT_EQ(server.config().security.jwt_secret, "a-fresh-secret-from-the-settings-page");
    EXPECT_TRUE(server.running());
    EXPECT_EQ(refreshes_, 2);
    call(commands, "server_stop");
}

TEST_F(DesktopCommandsTest, ABadConfigArgumentIsRefusedBeforeAnyWork) {
    auto server = make_controller(test_config());
    auto commands = commands_for(server);
    const auto before = server.config();
    struct Case {
        std::string args;
        std::string message;
    };
    const std::vector<Case> cases{
        {"{}", "invalid argument `config` of command `save_and_restart`: the argument is missing"},
        {R"({"config":{"server":{"api_port":70000}}})", "invalid argument `config` of command `save_and_restart`: "},
        {R"({"config":{"server":{"api_port":"8080"}}})", "invalid argument `config` of command `save_and_restart`: "},
        {R"({"config":[]})", "invalid argument `config` of command `save_and_restart`: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        auto reply = call(commands, "save_and_restart", c.args);
        ASSERT_TRUE(reply);
        EXPECT_FALSE(reply->ok);
        EXPECT_TRUE(Json::parse(reply->json).get<std::string>().starts_with(c.message)) << reply->json;
    }
    EXPECT_EQ(server.config(), before);
    EXPECT_FALSE(server.running());
    EXPECT_EQ(refreshes_, 0);
}

TEST_F(DesktopCommandsTest, ASaveThatCannotBeWrittenAnswersTheErrorWithoutARestart) {
    auto server = make_controller(test_config());
    auto commands = commands_for(server);
    ASSERT_TRUE(call(commands, "server_start")->ok);
    // A configuration that fails validation is refused with the validation text.
    auto invalid = Json::parse(call(commands, "get_config")->json);
    invalid["admin"]["password"] = "123";
    log::Capture capture;
    auto reply = call(commands, "save_and_restart", Json{{"config", invalid}}.dump());
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    EXPECT_NE(reply->json.find("Admin password must be at least 6 characters (got 3)"), std::string::npos);
    EXPECT_FALSE(capture.contains("[desktop] Stopping embedded OCPP server..."));
    EXPECT_TRUE(server.running());
    EXPECT_EQ(refreshes_, 2);  // the start's and this one's

    // save_config alone does not touch the server; the status shows the saved port.
    auto changed = Json::parse(call(commands, "get_config")->json);
    const auto port = velkora::test::unused_loopback_port();
    changed["server"]["api_port"] = port;
    EXPECT_EQ(*call(commands, "save_config", Json{{"config", changed}}.dump()), CommandReply::value("null"));
    EXPECT_EQ(Json::parse(call(commands, "server_status")->json)["api_port"], port);
    EXPECT_TRUE(server.running());
    EXPECT_EQ(refreshes_, 2);
    call(commands, "server_stop");
}

}  // namespace
}  // namespace velkora::desktop::test
