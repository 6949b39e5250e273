#pragma once
// The OCPP message handling of one connection, behind its version adapter: one inbound text
// frame to the answer text, if any. The version's message handler implements it.
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace velkora::domain {

class OcppMessageHandler {
public:
    virtual ~OcppMessageHandler() = default;
    // `text` stays valid until the returned awaitable completes.
    virtual boost::asio::awaitable<std::optional<std::string>> handle(std::string_view text) = 0;
};

// The handling of one CALL: the action and payload to the CALLRESULT payload.
class OcppCallHandler {
public:
    virtual ~OcppCallHandler() = default;
    virtual boost::asio::awaitable<nlohmann::json> handle_call(std::string_view action, const nlohmann::json& payload) = 0;
};

}  // namespace velkora::domain
