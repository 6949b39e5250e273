#include "desktop/commands.hpp"

#include "shared/async/runtime.hpp"
#include "shared/json/value.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <nlohmann/json.hpp>

namespace velkora::desktop {

namespace asio = boost::asio;

namespace {

std::string json_string(std::string_view text) {
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The `config` argument, read with the configuration's JSON reader.
Outcome<config::AppConfig> config_argument(std::string_view command, std::string_view args_json) {
    const auto prefix = "invalid argument `config` of command `" + std::string(command) + "`: ";
    auto args = shared::json::parse(args_json.empty() ? std::string_view("{}") : args_json);
    if (!args) return std::unexpected(prefix + args.error().text());
    const auto* value = args->is_object() ? args->find("config") : nullptr;
    if (!value) return std::unexpected(prefix + "the argument is missing");
    auto read = config::AppConfig::deserialize(*value);
    if (!read) return std::unexpected(prefix + read.error());
    return read;
}

CommandReply outcome_reply(const Outcome<void>& outcome) {
    return outcome ? CommandReply::value("null") : CommandReply::error(outcome.error());
}

}  // namespace

CommandReply CommandReply::error(std::string_view text) { return {false, json_string(text)}; }

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

DesktopCommands::DesktopCommands(EmbeddedServer server, shared::Runtime& runtime, TrayRefresh refresh_tray)
    : server_(std::move(server)), runtime_(runtime), refresh_tray_(std::move(refresh_tray)) {}

bool DesktopCommands::handle(std::string_view name, std::string_view args_json, Resolver resolve) {
    if (name == "server_status") {
        resolve(CommandReply::value(server_.status().to_json()));
        return true;
    }
    if (name == "get_config") {
        resolve(CommandReply::value(server_.config().serialize()));
        return true;
    }
    if (name == "get_config_path") {
        resolve(CommandReply::value(json_string(server_.config_path().string())));
        return true;
    }

    enum class Work { start, stop, restart, save, save_and_restart };
    Work work;
    if (name == "server_start") work = Work::start;
    else if (name == "server_stop") work = Work::stop;
    else if (name == "server_restart") work = Work::restart;
    else if (name == "save_config") work = Work::save;
    else if (name == "save_and_restart") work = Work::save_and_restart;
    else return false;

    // A bad argument is refused before any work: nothing saved, restarted or refreshed.
    std::optional<config::AppConfig> argument;
    if (work == Work::save || work == Work::save_and_restart) {
        auto read = config_argument(name, args_json);
        if (!read) {
            resolve(CommandReply::error(read.error()));
            return true;
        }
        argument = std::move(*read);
    }

    auto task = [server = server_, refresh = refresh_tray_, work, argument = std::move(argument),
                 resolve = std::move(resolve)]() mutable -> asio::awaitable<void> {
        CommandReply reply = CommandReply::value("null");
        switch (work) {
        case Work::start: reply = outcome_reply(co_await server.start()); break;
        case Work::stop: co_await server.stop(); break;
        case Work::restart: reply = outcome_reply(co_await server.restart()); break;
        case Work::save: reply = outcome_reply(co_await server.save_config(std::move(*argument))); break;
        case Work::save_and_restart: {
            auto outcome = co_await server.save_config(std::move(*argument));
            if (outcome) outcome = co_await server.restart();
            reply = outcome_reply(outcome);
            break;
        }
        }
        if (work != Work::save && refresh) co_await refresh();
        resolve(std::move(reply));
    };
    asio::co_spawn(runtime_.executor(), std::move(task), asio::detached);
    return true;
}

}  // namespace velkora::desktop
