#pragma once
// A charge point played by the npm OCPP client in strict mode (tests/e2e/lib/scripted_station.js)
// in a child process: it connects to the server's WebSocket port, answers CALLs by its script
// and reports each CALL it received.
#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkora::test {

class NodeStation {
public:
    // Why the station cannot run here (no node, no installed npm packages), or none.
    static std::optional<std::string> unavailable();

    // `protocol` is "ocpp1.6" or "ocpp2.0.1"; `rules` are "Action=Status" or "Action=silent".
    // Returns once the station is connected; throws when it could not connect.
    NodeStation(std::uint16_t ws_port, std::string identity, std::string protocol, std::vector<std::string> rules);
    ~NodeStation();
    NodeStation(const NodeStation&) = delete;
    NodeStation& operator=(const NodeStation&) = delete;

    // The next CALL the station received, as {"method": ..., "params": ...}; none within `timeout`.
    std::optional<nlohmann::json> next_call(std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    void stop();
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);

    int pid_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
    std::string buffer_;
};

}  // namespace velkora::test
