/*
 * Starts a node script as a child process and talks to it over two pipes: closing its stdin tells
 * it to leave, and its stdout carries one report per line. The constructor blocks until the first
 * line says READY; after that, next_call picks the CALL lines out of the stream. Both go through
 * read_line, which keeps unread bytes in one buffer between calls. stop() ends and reaps the
 * child.
 */
#include "support/node_station.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace velkora::test {

namespace {

std::filesystem::path e2e_dir() {
    const char* source = std::getenv("VELKORA_SOURCE_DIR");
    return std::filesystem::path(source ? source : ".") / "tests" / "e2e";
}

bool node_on_path() { return std::system("node --version >/dev/null 2>&1") == 0; }

}  // namespace

std::optional<std::string> NodeStation::unavailable() {
    // Checked first because e2e_dir() falls back to the current directory when the variable is
    // unset.
    if (!std::getenv("VELKORA_SOURCE_DIR")) return "VELKORA_SOURCE_DIR is not set";
    if (!std::filesystem::exists(e2e_dir() / "node_modules" / "ocpp-rpc"))
        return "tests/e2e/node_modules missing (run scripts/setup.sh)";
    if (!node_on_path()) return "node is not installed";
    return std::nullopt;
}

NodeStation::NodeStation(std::uint16_t ws_port, std::string identity, std::string protocol,
                         std::vector<std::string> rules) {
    int in[2];
    int out[2];
    // The close-on-exec flag drops the original pipe ends in the child at exec, while the dup2
    // copies stay open. Without it the child would hold its own write end of its stdin and never
    // see it close.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const std::string script = (e2e_dir() / "lib" / "scripted_station.js").string();
    const std::string endpoint = "ws://127.0.0.1:" + std::to_string(ws_port) + "/ocpp";
    std::vector<std::string> args{"node", script, endpoint, std::move(identity), std::move(protocol)};
    for (auto& rule : rules) args.push_back(std::move(rule));

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        chdir(e2e_dir().c_str());
        execvp("node", argv.data());
        // Reached only when exec failed. _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    close(in[0]);
    // With this copy left open, read_line would never see end of file after the child exits.
    close(out[1]);
    to_child_ = in[1];
    from_child_ = out[0];

    auto line = read_line(std::chrono::seconds(15));
    if (!line || *line != "READY") {
        const std::string why = line ? *line : "no answer";
        // The destructor does not run for an object whose constructor throws, so the child and
        // pipes are released here.
        stop();
        throw std::runtime_error("scripted station did not connect: " + why);
    }
}

NodeStation::~NodeStation() { stop(); }

void NodeStation::stop() {
    if (pid_ <= 0) return;
    if (to_child_ >= 0) close(to_child_);  // the station leaves when its stdin closes
    to_child_ = -1;
    // Up to 300 polls 10 ms apart give the child about 3 seconds to leave before SIGKILL. Setting
    // pid_ to -1 once it is reaped makes a later call return at once.
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        usleep(10'000);
    }
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    if (from_child_ >= 0) close(from_child_);
    from_child_ = -1;
}

std::optional<std::string> NodeStation::read_line(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The buffer is searched before the deadline, so a line already received is returned even
        // with a zero timeout. From "READY\nCALL {" this returns "READY" and leaves "CALL {" for
        // the next call.
        if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{from_child_, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, where the deadline decides.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[4096];
        const auto n = read(from_child_, chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

std::optional<nlohmann::json> NodeStation::next_call(std::chrono::milliseconds timeout) {
    // One deadline spans the whole search, so skipped lines use up the time too.
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        auto line = read_line(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
        if (!line) return std::nullopt;
        // Exceptions are off: malformed JSON comes back as a discarded value, not as an empty
        // optional.
        if (line->starts_with("CALL ")) return nlohmann::json::parse(line->substr(5), nullptr, false);
    }
    return std::nullopt;
}

}  // namespace velkora::test
