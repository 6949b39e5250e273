#pragma once
// The eight desktop commands the page calls. The three readers answer at once on the calling
// (main) thread and never wait; the five others run as tasks on the runtime and answer when their
// work has ended. Answers are JSON texts: the value, or on failure the error text as a JSON string.
#include "desktop/server.hpp"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <string>
#include <string_view>

namespace velkora::shared {
class Runtime;
}

namespace velkora::desktop {

struct CommandReply {
    bool ok = true;
    std::string json;  // the value on success; a JSON string with the error text on failure

    static CommandReply value(std::string json) { return {true, std::move(json)}; }
    static CommandReply error(std::string_view text);
    friend bool operator==(const CommandReply&, const CommandReply&) = default;
};

using Resolver = std::function<void(CommandReply)>;
using TrayRefresh = std::function<boost::asio::awaitable<void>()>;

// "Command NAME not found": the shell's answer for a name that is not handled.
std::string command_not_found(std::string_view name);

class DesktopCommands {
public:
    DesktopCommands(EmbeddedServer server, shared::Runtime& runtime, TrayRefresh refresh_tray);

    // `args_json` is the page's argument object as JSON text. Returns false (and leaves
    // `resolve` uncalled) for a name that is not one of the eight, compared exactly.
    bool handle(std::string_view name, std::string_view args_json, Resolver resolve);

private:
    EmbeddedServer server_;
    shared::Runtime& runtime_;
    TrayRefresh refresh_tray_;
};

}  // namespace velkora::desktop
